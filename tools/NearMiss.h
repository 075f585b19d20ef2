#pragma once

#include <juce_core/juce_core.h>

// The candidates closest to a mistyped word, for a "did you mean" answer: those a letter or two
// away (one added, dropped, changed, or two swapped), the nearest first and at most two of them.
// A short candidate must come closer than a long one, so "-x" is never taken for "-h". `fold`
// turns each word into the form compared (case and spaces aside, say); the candidates are
// returned as given.
juce::StringArray nearMisses (const juce::String& word, const juce::StringArray& candidates,
                              const std::function<juce::String (const juce::String&)>& fold = {});

// " (did you mean A?)" or " (did you mean A or B?)" for the near misses, or `otherwise`.
juce::String didYouMean (const juce::StringArray& misses, const juce::String& otherwise);
