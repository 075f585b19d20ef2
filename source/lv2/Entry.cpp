// The two entry points a host looks up in the binary: the plug-in's descriptor and its UI's.
#include "lv2/Editor.h"
#include "lv2/Instance.h"

#include <lv2/core/lv2.h>
#include <lv2/core/lv2_util.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/log/log.h>
#include <lv2/log/logger.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace
{
// Why the plug-in or its UI could not be made: one line through the host's log, or on standard
// error where the host offers none.
void complain (const LV2_Feature* const* features, const char* format, ...)
{
    void *log = nullptr, *map = nullptr;
    lv2_features_query (features, LV2_LOG__log, &log, false, LV2_URID__map, &map, false, nullptr);
    LV2_Log_Logger logger;
    lv2_log_logger_init (&logger, static_cast<LV2_URID_Map*> (map), static_cast<LV2_Log_Log*> (log));

    char line[256];
    va_list arguments;
    va_start (arguments, format);
    std::vsnprintf (line, sizeof line, format, arguments);
    va_end (arguments);
    lv2_log_error (&logger, "KVARN: %s\n", line);
}

// Valid only for a handle that instantiate() returned, as it undoes that function's conversion to
// a void pointer.
lv2::Instance& instanceOf (LV2_Handle handle)
{
    return *static_cast<lv2::Instance*> (handle);
}

LV2_Handle instantiate (const LV2_Descriptor*, double sampleRate, const char*, const LV2_Feature* const* features)
{
    void* map = nullptr;
    if (lv2_features_query (features, LV2_URID__map, &map, true, nullptr) != nullptr)
    {
        complain (features, "the host offers no urid:map, which the plug-in needs");
        return nullptr;
    }
    // The engine's range: its echo line holds two seconds at the rate, and its filters and
    // smoothing keep finite from a single sample a second up.
    if (! (sampleRate >= gj::Engine::kMinSampleRate && sampleRate <= gj::Engine::kMaxSampleRate))
    {
        complain (features, "the host's sample rate of %g Hz is outside the %g to %g Hz the instrument runs at", sampleRate,
                  gj::Engine::kMinSampleRate, gj::Engine::kMaxSampleRate);
        return nullptr;
    }
    try
    {
        return new lv2::Instance (sampleRate, *static_cast<LV2_URID_Map*> (map));
    }
    catch (const std::bad_alloc&)
    {
        complain (features, "out of memory");
        return nullptr;
    }
}

LV2_State_Status save (LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state, std::uint32_t, const LV2_Feature* const*)
{
    return instanceOf (handle).save (store, state);
}

LV2_State_Status restore (LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state, std::uint32_t, const LV2_Feature* const*)
{
    return instanceOf (handle).restore (retrieve, state);
}

const void* extensionData (const char* uri)
{
    // Static, because the host keeps using the pointer after this call returns.
    static const LV2_State_Interface state { save, restore };
    return std::strcmp (uri, LV2_STATE__interface) == 0 ? &state : nullptr;
}

lv2::Editor& editorOf (LV2UI_Handle handle)
{
    return *static_cast<lv2::Editor*> (handle);
}

// The UI needs the plug-in instance itself and a window of the host's to sit in; it runs on the
// host's idle calls, and asks the host for its size and touches where the host offers them.
LV2UI_Handle instantiateUi (const LV2UI_Descriptor*, const char* pluginUri, const char*, LV2UI_Write_Function write,
                            LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features)
{
    void *access = nullptr, *resize = nullptr, *touch = nullptr, *mapping = nullptr, *offered = nullptr;
    lv2_features_query (features, LV2_INSTANCE_ACCESS_URI, &access, false, LV2_UI__resize, &resize, false, LV2_UI__touch, &touch,
                        false, LV2_URID__map, &mapping, false, LV2_OPTIONS__options, &offered, false, nullptr);
    auto* instance = static_cast<lv2::Instance*> (access);
    const auto* map = static_cast<const LV2_URID_Map*> (mapping);
    const auto* options = static_cast<const LV2_Options_Option*> (offered);
    // The parent window's handle is its data, which may be null, so its presence is looked for.
    const auto* const* parentFeature = features;
    for (; parentFeature != nullptr && *parentFeature != nullptr; ++parentFeature)
        if (std::strcmp ((*parentFeature)->URI, LV2_UI__parent) == 0)
            break;
    const bool hasParent = parentFeature != nullptr && *parentFeature != nullptr;
    void* parent = hasParent ? (*parentFeature)->data : nullptr;
    if (pluginUri == nullptr || std::strcmp (pluginUri, lv2ports::kPluginUri) != 0)
    {
        complain (features, "the UI was asked to show another plug-in");
        return nullptr;
    }
    if (instance == nullptr || write == nullptr)
    {
        complain (features, "the host offers the UI no instance-access to the plug-in, which it needs");
        return nullptr;
    }
    if (! hasParent)
    {
        complain (features, "the host offers the UI no ui:parent window, which it needs");
        return nullptr;
    }
    if (instance->hasEditor())
    {
        complain (features, "the plug-in's UI is open already");
        return nullptr;
    }

    lv2::Editor::Host host;
    host.write = write;
    host.controller = controller;
    host.resize = static_cast<const LV2UI_Resize*> (resize);
    host.touch = static_cast<const LV2UI_Touch*> (touch);

    float scale = 1.0f;
    if (options != nullptr && map != nullptr)
    {
        const auto scaleFactor = map->map (map->handle, LV2_UI__scaleFactor);
        const auto floatType = map->map (map->handle, LV2_ATOM__Float);
        for (auto* option = options; option->key != 0 || option->value != nullptr; ++option)
            if (option->key == scaleFactor && option->type == floatType && option->size == sizeof (float) && option->value != nullptr)
                std::memcpy (&scale, option->value, sizeof scale);
    }

    try
    {
        std::string refusal;
        auto editor = lv2::Editor::open (*instance, host, parent, scale, refusal);
        if (editor == nullptr)
        {
            complain (features, refusal.c_str());
            return nullptr;
        }
        *widget = editor->widget();
        return editor.release();
    }
    catch (const std::bad_alloc&)
    {
        complain (features, "out of memory");
        return nullptr;
    }
}

int idle (LV2UI_Handle handle)
{
    return editorOf (handle).idle();
}

int resizeFromHost (LV2UI_Feature_Handle handle, int width, int height)
{
    return editorOf (handle).resizeFromHost (width, height);
}

const void* uiExtensionData (const char* uri)
{
    static const LV2UI_Idle_Interface idleInterface { idle };
    // The handle is null because this interface is called by the host, which passes the UI's own
    // handle instead; that is what lets resizeFromHost() turn it into an Editor.
    static const LV2UI_Resize resizeInterface { nullptr, resizeFromHost };
    if (std::strcmp (uri, LV2_UI__idleInterface) == 0)
        return &idleInterface;
    if (std::strcmp (uri, LV2_UI__resize) == 0)
        return &resizeInterface;
    return nullptr;
}
} // namespace

// A host counts up from 0 until it gets null, so index 0 is the one plug-in here. The descriptor
// is static, as the host holds on to it, and the lambdas capture nothing, which lets them serve as
// plain C function pointers.
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (std::uint32_t index)
{
    // clang-format off
    static const LV2_Descriptor descriptor {
        lv2ports::kPluginUri,
        instantiate,
        [] (LV2_Handle handle, std::uint32_t port, void* data) { instanceOf (handle).connect (port, data); },
        [] (LV2_Handle handle) { instanceOf (handle).activate(); },
        [] (LV2_Handle handle, std::uint32_t frames) { instanceOf (handle).run (frames); },
        [] (LV2_Handle handle) { instanceOf (handle).deactivate(); },
        [] (LV2_Handle handle) { delete static_cast<lv2::Instance*> (handle); },
        extensionData
    };
    // clang-format on
    return index == 0 ? &descriptor : nullptr;
}

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (std::uint32_t index)
{
    // It must be static and come before the descriptor, which keeps a bare pointer to its
    // characters for as long as the binary stays loaded.
    static const std::string uri = lv2ports::uiUri();
    // clang-format off
    static const LV2UI_Descriptor descriptor {
        uri.c_str(),
        instantiateUi,
        [] (LV2UI_Handle handle) { delete static_cast<lv2::Editor*> (handle); },
        // The faceplate reads the processor itself; the host's news of a port reaches it there.
        [] (LV2UI_Handle, std::uint32_t, std::uint32_t, std::uint32_t, const void*) {},
        uiExtensionData
    };
    // clang-format on
    return index == 0 ? &descriptor : nullptr;
}
