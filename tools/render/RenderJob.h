#pragma once

#include "RenderOptions.h"

#include <functional>

namespace quelfa::render
{
/** Does what the options ask: reads the input (and sidechain), loads and sets up
    the plug-in, renders and writes the output. The output file appears only when
    everything succeeded. Call on the message thread. */
juce::Result runRenderJob (const RenderOptions& options, const std::function<void (double)>& progress);
} // namespace quelfa::render
