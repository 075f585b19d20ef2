/*
 * Measures how many edits separate the typed word from each candidate, keeps the nearest within a
 * limit that grows with the candidate's length, and words the result as a question. Both sides are
 * folded before they are compared, but the caller gets the candidates back unfolded, so they can
 * be shown as they are really spelled.
 */
#include "NearMiss.h"

#include <algorithm>
#include <vector>

namespace
{
// Edits from one to the other: letters added, dropped or changed, and neighbours swapped.
int distance (const juce::String& from, const juce::String& to)
{
    const auto a = from.toStdString(), b = to.toStdString();
    // d[i][j] is the cost of turning the first i bytes of one word into the first j of the other,
    // so row 0 and column 0 are pure insertions and deletions.
    std::vector<std::vector<int>> d (a.size() + 1, std::vector<int> (b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i)
        d[i][0] = static_cast<int> (i);
    for (size_t j = 0; j <= b.size(); ++j)
        d[0][j] = static_cast<int> (j);
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j)
        {
            const int change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min ({ d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change });
            // A swap of neighbours costs one edit instead of two changes: "ab" to "ba" is 1.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min (d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}
} // namespace

juce::StringArray nearMisses (const juce::String& word, const juce::StringArray& candidates,
                              const std::function<juce::String (const juce::String&)>& fold)
{
    const auto folded = [&] (const juce::String& s) { return fold ? fold (s) : s; };
    const auto typed = folded (word);
    std::vector<std::pair<int, int>> close; // edits, index
    for (int i = 0; i < candidates.size(); ++i)
    {
        const auto candidate = folded (candidates[i]);
        // "--sond" is 1 edit from "--sound", whose 5 letters allow it (3 <= 5); "-h" has 1 letter,
        // so only an exact match passes.
        const auto edits = distance (typed, candidate);
        // Up to two edits, and no more than one for every three letters that are not dashes.
        if (edits <= 2 && 3 * edits <= candidate.trimCharactersAtStart ("-").length())
            close.emplace_back (edits, i);
    }
    // Stable, so candidates equally near keep the caller's order; the loop below then drops those
    // further off than the best.
    std::stable_sort (close.begin(), close.end(), [] (const auto& x, const auto& y) { return x.first < y.first; });
    juce::StringArray misses;
    for (const auto& [edits, index] : close)
        if (misses.size() < 2 && edits == close.front().first && ! misses.contains (candidates[index]))
            misses.add (candidates[index]);
    return misses;
}

juce::String didYouMean (const juce::StringArray& misses, const juce::String& otherwise)
{
    if (misses.isEmpty())
        return otherwise;
    return " (did you mean " + misses.joinIntoString (" or ") + "?)";
}
