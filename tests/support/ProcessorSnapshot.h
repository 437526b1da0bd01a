#pragma once

#include "QuelfaProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

inline juce::MemoryBlock saveState (QuelfaProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

inline void restore (QuelfaProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

/** Everything a restore or a preset load may change, as text, so that two
    snapshots compare with one EXPECT_EQ and a failure shows what differs.
    Taking it does not flush the parameter tree, so it records no undo step. */
inline juce::String snapshotOf (QuelfaProcessor& processor)
{
    juce::String text;

    for (auto* parameter : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            text << withId->paramID << " " << juce::String (withId->getValue(), 9) << "\n";

    auto& undo = processor.undoManager;
    text << "source " << processor.currentSource.load() << "\n"
         << "guiScale " << juce::String (processor.guiScale.load(), 9) << "\n"
         << "gateExpanded " << (int) processor.gateExpanded.load() << "\n"
         << "activeSlot " << processor.activeSlot << "\n"
         << "storedSlot " << (processor.storedSlot.isValid() ? processor.storedSlot.toXmlString() : "none") << "\n"
         << "preset " << processor.currentPresetName << "\n"
         << "undo " << undo.getUndoDescriptions().joinIntoString ("|") << (undo.canUndo() ? " (can undo)" : "") << "\n"
         << "redo " << undo.getRedoDescriptions().joinIntoString ("|") << (undo.canRedo() ? " (can redo)" : "") << "\n";
    return text;
}

/** Every parameter finite and within its range, the editor-facing values within theirs. */
inline void expectWithinRanges (QuelfaProcessor& processor, const juce::String& context)
{
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        ASSERT_NE (ranged, nullptr);

        const auto normalised = ranged->getValue();
        const auto raw = processor.parameters.getRawParameterValue (ranged->paramID)->load();
        const auto& range = ranged->getNormalisableRange();

        EXPECT_TRUE (std::isfinite (normalised) && normalised >= 0.0f && normalised <= 1.0f)
            << context << ": " << ranged->paramID << " normalised " << normalised;
        EXPECT_TRUE (std::isfinite (raw) && raw >= range.start && raw <= range.end)
            << context << ": " << ranged->paramID << " = " << raw;
    }

    const auto scale = processor.guiScale.load();
    EXPECT_TRUE (scale >= 0.8f && scale <= 1.6f) << context << ": guiScale " << scale;
    EXPECT_TRUE (processor.currentSource.load() >= 0 && processor.currentSource.load() <= 3) << context;
    EXPECT_TRUE (processor.activeSlot == 0 || processor.activeSlot == 1) << context;
}

/** Records parameter changes into the undo manager, as the tree's timer would. */
inline void flushParameters (QuelfaProcessor& processor)
{
    processor.parameters.copyState();
}

inline void setNormalised (QuelfaProcessor& processor, const juce::String& id, float normalised)
{
    processor.parameters.getParameter (id)->setValueNotifyingHost (normalised);
}

inline void setValue (QuelfaProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

/** Moves every parameter away from its default, each to a value of its own
    (offset shifts the whole set, so two calls give two different sets). */
inline void setDistinctValues (QuelfaProcessor& processor, float offset = 0.0f)
{
    auto index = 0;

    for (auto* parameter : processor.getParameters())
    {
        const auto isSwitch = parameter->getNumSteps() == 2;
        const auto value = isSwitch ? 1.0f - parameter->getDefaultValue()
                                    : std::fmod (0.13f + offset + 0.037f * (float) index, 0.9f);
        parameter->setValueNotifyingHost (value);
        ++index;
    }
}
