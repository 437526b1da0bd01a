#pragma once

#include "QuelfaContent.h"
#include "QuelfaEditor.h"

#include <gtest/gtest.h>

namespace juce
{
// JUCE's own step of its message loop (juce_events); the modal-loop wrappers are
// compiled out, and tests need to deliver posted clicks and modal callbacks.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);

inline void PrintTo (const StringArray& strings, std::ostream* os)
{
    *os << "{ " << strings.joinIntoString (", ") << " }";
}
} // namespace juce

namespace editortest
{
/** Delivers the pending messages, and those that arrive for about the given
    time; what is pending at the end is delivered too, however late. */
inline void pumpMessages (int milliseconds = 50)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)milliseconds;
    auto deliverPending = []
    { while (juce::dispatchNextMessageOnSystemQueue (true)) {} };

    do
    {
        deliverPending();
        juce::Thread::sleep (1);
    } while (juce::Time::getMillisecondCounter() < end);

    deliverPending();
}

/** A click as JUCE delivers it: posted, then handled by the button. */
inline void click (juce::Button& button)
{
    button.triggerClick();
    pumpMessages (20);
}

inline juce::RangedAudioParameter& parameter (QuelfaProcessor& processor, const juce::String& id)
{
    auto* p = processor.parameters.getParameter (id);
    jassert (p != nullptr);
    return *p;
}

inline void setParameter (QuelfaProcessor& processor, const juce::String& id, float value)
{
    auto& p = parameter (processor, id);
    p.setValueNotifyingHost (p.convertTo0to1 (value));
}

inline float parameterValue (QuelfaProcessor& processor, const juce::String& id)
{
    auto& p = parameter (processor, id);
    return p.convertFrom0to1 (p.getValue());
}

/** Lets the parameter tree record pending parameter changes in the undo manager
    now rather than on its own timer. */
inline void flushToUndoHistory (QuelfaProcessor& processor)
{
    processor.parameters.copyState();
}

inline QuelfaContent& contentOf (QuelfaEditor& editor)
{
    for (auto* child : editor.getChildren())
        if (auto* content = dynamic_cast<QuelfaContent*> (child))
            return *content;

    throw std::logic_error ("editor without content");
}

/** A processor and a content built for it, as the editor builds it. */
struct ContentTest : ::testing::Test
{
    QuelfaProcessor processor;
    std::unique_ptr<QuelfaContent> content;

    void buildContent() { content = std::make_unique<QuelfaContent> (processor); }

    void SetUp() override
    {
        // Tests that run in one process share the temporary home folder.
        processor.getPresetFolder().deleteRecursively();
        buildContent();
    }
};

} // namespace editortest
