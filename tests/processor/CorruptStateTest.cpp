/*
 * Feeds damaged host-state blocks and preset files to the processor and checks the outcome of
 * each. A damaged input must either be refused with the snapshot unchanged, or be applied with
 * every value finite and within its range. A state with both slots filled is encoded as JUCE
 * binary XML and then damaged in turn: cut short, given a wrong length field, bit-flipped, filled
 * with non-numeric attribute text, or replaced by malformed XML. Presets are damaged on disk in
 * the preset folder, which a cleaner object deletes when each test ends. Audio is then rendered to
 * show the processing stays finite.
 */
#include "ProcessorHarness.h"
#include "ProcessorSnapshot.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

// Damaged host states and preset files, as a fuzzer would hand them over: each
// is either refused whole or leaves every value finite and within its range.

namespace
{
// Produces the same binary form that restore reads, so a test can edit a decoded state and feed it
// back.
juce::MemoryBlock encode (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

/** A state with a stored slot, every parameter off its default. */
juce::MemoryBlock distinctiveState (float offset)
{
    // The offset keeps two such states apart, so a refused restore can be told from one that
    // applied the other state; switching slots between the two calls leaves one set of values
    // stored for the inactive slot.
    QuelfaProcessor processor;
    setDistinctValues (processor, offset);
    processor.selectSlot (1);
    setDistinctValues (processor, offset + 0.2f);
    processor.currentSource = 3;
    processor.guiScale = 1.5f;
    processor.currentPresetName = "Room";
    return saveState (processor);
}

void expectFiniteOutput (ProcessorHarness& harness, const juce::String& context)
{
    // Renders the hitsOverBleed signal in 512-sample blocks; ASSERT_TRUE stops at the first
    // non-finite sample and returns from this helper only, so the caller carries on.
    const auto output = harness.render (signals::hitsOverBleed (2, 8192), 512);

    for (int c = 0; c < output.getNumChannels(); ++c)
        for (int i = 0; i < output.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (output.getSample (c, i))) << context << ": channel " << c << ", sample " << i;
}

/** Switches to the other slot, so that the stored values are applied too. */
void applyStoredSlot (QuelfaProcessor& processor)
{
    // activeSlot is only ever 0 or 1, as the slot clamps in the host-state tests show, so this
    // always moves to the other slot and applies the values held for it.
    processor.selectSlot (1 - processor.activeSlot);
}

// Every header byte is listed, then every step-th byte after it, then the last byte, which may
// appear twice; for size 20, header 8 and step 5 this gives 0 to 7, 8, 13, 18 and 19.
std::vector<size_t> flipPositions (size_t size, size_t headerSize, size_t step)
{
    std::vector<size_t> positions;
    for (size_t i = 0; i < size; i += i < headerSize ? 1 : step)
        positions.push_back (i);
    positions.push_back (size - 1);
    return positions;
}

/** Each test leaves no preset behind. */
struct PresetFolderCleaner
{
    // Deleting in the destructor removes the presets a test wrote even when an ASSERT returns
    // early.
    ~PresetFolderCleaner() { folder.deleteRecursively(); }
    juce::File folder;
};
} // namespace

// The processor first holds a different state, so any partial apply of a truncated block would
// show in the snapshot.
TEST (CorruptState, EveryTruncationOfAStateIsRefusedWhole)
{
    const auto block = distinctiveState (0.0f);
    ProcessorHarness harness;
    harness.prepare();
    auto& processor = *harness.processor;
    restore (processor, distinctiveState (0.3f));
    const auto before = snapshotOf (processor);

    for (size_t length = 0; length < block.getSize() - 1; ++length)
    {
        // Lengths run from zero to one byte short of the full block, and each truncated copy must
        // leave the snapshot exactly as before.
        restore (processor, juce::MemoryBlock (block.getData(), length));
        ASSERT_EQ (snapshotOf (processor), before) << "cut to " << length << " of " << block.getSize() << " bytes";
    }

    // Without the closing zero byte the text is still complete.
    restore (processor, juce::MemoryBlock (block.getData(), block.getSize() - 1));
    // Saving again yields the original block, so the missing closing zero lost nothing.
    EXPECT_EQ (saveState (processor), block);
    expectFiniteOutput (harness, "after the truncations");
}

TEST (CorruptState, ALengthFieldBeyondTheDataReadsWhatIsThere)
{
    const auto block = distinctiveState (0.0f);

    // Both lengths exceed the data: four times the block size, and the largest positive int32.
    for (const auto length : { (uint32_t) block.getSize() * 4, (uint32_t) std::numeric_limits<int32_t>::max() })
    {
        auto damaged = block;
        // The length field sits at bytes 4 to 7, after the magic, and is stored little-endian, so
        // the value is swapped only on big-endian hosts.
        const auto littleEndian = juce::ByteOrder::swapIfBigEndian (length);
        damaged.copyFrom (&littleEndian, 4, sizeof (littleEndian));

        QuelfaProcessor processor;
        restore (processor, damaged);
        // A length past the end reads what the block holds, and the re-saved state must equal the
        // undamaged block.
        EXPECT_EQ (saveState (processor), block) << length;
    }
}

// One processor is reused, so each damaged restore starts from whatever the previous flip left
// behind.
TEST (CorruptState, FlippedBytesInAStateLeaveEveryValueInRange)
{
    const auto block = distinctiveState (0.0f);
    ProcessorHarness harness;
    harness.prepare();
    auto& processor = *harness.processor;

    for (const auto position : flipPositions (block.getSize(), 8, 5))
    {
        // 0x01 changes only the lowest bit, while 0xff inverts the whole byte.
        for (const auto mask : { 0x01, 0x20, 0xff })
        {
            auto damaged = block;
            static_cast<uint8_t*> (damaged.getData())[position] ^= (uint8_t) mask;
            const auto context = "byte " + juce::String ((int) position) + " ^ " + juce::String::toHexString (mask);

            restore (processor, damaged);
            expectWithinRanges (processor, context);
            // The stored slot is checked by switching to it, since its values only reach the
            // parameters when the slot is applied.
            applyStoredSlot (processor);
            expectWithinRanges (processor, context + ", other slot");

            // Stops at the first failing flip instead of reporting every later one.
            if (::testing::Test::HasFailure())
                return;
        }
    }

    expectFiniteOutput (harness, "after the flips");
}

// Writes one text into the four root attributes below, into every PARAM value and into every
// attribute of the other children, then checks what each text turns into.
TEST (CorruptState, StoredTextThatIsNoFiniteNumberIsMadeSafe)
{
    // Text that is no finite number ends at the low end, as do empty text and "-5", while "inf"
    // and "1e999" end at the high end; "2" keeps 2 percent for debleed but clamps to 1 as a
    // normalised slot value and to 1.6 as a scale, whose range is 0.8 to 1.6.
    const struct
    {
        const char* text;
        float debleed;   // the PARAM value in percent, after the range's clamp
        float fromSlot;  // the normalised value applied from the SLOT
        float guiScale;
    } cases[] = {
        { "nan", 0.0f, 0.0f, 0.8f },
        { "-nan", 0.0f, 0.0f, 0.8f },
        { "inf", 100.0f, 1.0f, 1.6f },
        { "-inf", 0.0f, 0.0f, 0.8f },
        { "1e999", 100.0f, 1.0f, 1.6f },
        { "abc", 0.0f, 0.0f, 0.8f },
        { "", 0.0f, 0.0f, 0.8f },
        { "-5", 0.0f, 0.0f, 0.8f },
        { "2", 2.0f, 1.0f, 1.6f },
    };

    const auto block = distinctiveState (0.0f);
    const auto good = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (good, nullptr);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("value \"") + c.text + "\"");
        juce::XmlElement xml (*good);

        for (auto* name : { "source", "guiScale", "gateExpanded", "slot" })
            xml.setAttribute (name, c.text);

        for (auto* child : xml.getChildIterator())
        {
            // PARAM children hold their value in one attribute; any other child, such as the
            // stored slot, has every attribute overwritten.
            if (child->hasTagName ("PARAM"))
                child->setAttribute ("value", c.text);
            else
                for (int i = 0; i < child->getNumAttributes(); ++i)
                    child->setAttribute (child->getAttributeName (i), c.text);
        }

        // A fresh, prepared harness for each case, so no case sees another's state.
        ProcessorHarness harness;
        harness.prepare();
        auto& processor = *harness.processor;
        restore (processor, encode (xml));

        EXPECT_NEAR (harness.get ("debleed"), c.debleed, 1.0e-4f);
        EXPECT_EQ (processor.guiScale.load(), c.guiScale);
        expectWithinRanges (processor, "restored");

        applyStoredSlot (processor);
        // debleed and bypass taken from the stored slot must both hold the expected normalised
        // value.
        EXPECT_EQ (processor.parameters.getParameter ("debleed")->getValue(), c.fromSlot);
        EXPECT_EQ (processor.parameters.getParameter ("bypass")->getValue(), c.fromSlot);
        expectWithinRanges (processor, "stored slot applied");
        expectFiniteOutput (harness, c.text);
    }
}

// Saves a real preset, then loads damaged copies of its file; a load that reports failure must
// leave the snapshot unchanged, and any load must keep values in range.
TEST (CorruptState, ADamagedPresetFileLoadsSafelyOrNotAtAll)
{
    ProcessorHarness harness;
    harness.prepare();
    auto& processor = *harness.processor;
    const PresetFolderCleaner cleaner { processor.getPresetFolder() };

    setDistinctValues (processor);
    ASSERT_TRUE (processor.savePreset ("Real"));
    juce::MemoryBlock real;
    ASSERT_TRUE (cleaner.folder.getChildFile ("Real.quelfa").loadFileAsData (real));
    // Truncations run only up to the end of the first self-closing element, found by its "/>".
    const auto endOfElement = (size_t) real.toString().indexOf ("/>") + 2;

    // The processor's values now differ from the saved preset, so a partial load would show in the
    // snapshot.
    setDistinctValues (processor, 0.3f);
    flushParameters (processor);
    const auto file = cleaner.folder.getChildFile ("Damaged.quelfa");

    // An ASSERT inside the lambda returns from the lambda only, so the calling loop goes on.
    auto tryToLoad = [&] (const juce::MemoryBlock& bytes, const juce::String& context)
    {
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        const auto before = snapshotOf (processor);

        if (! processor.loadPreset ("Damaged"))
        {
            EXPECT_EQ (snapshotOf (processor), before) << context;
        }

        expectWithinRanges (processor, context);
    };

    for (size_t length = 0; length < endOfElement; ++length)
    {
        tryToLoad (juce::MemoryBlock (real.getData(), length), "cut to " + juce::String ((int) length));
        // No cut is accepted as a preset, so the damaged file's name never becomes current.
        ASSERT_NE (processor.currentPresetName, "Damaged") << "cut to " << length;
    }

    // Every third byte, plus the last, is inverted; the first failing position ends the test.
    for (const auto position : flipPositions (real.getSize(), 0, 3))
    {
        auto damaged = real;
        static_cast<uint8_t*> (damaged.getData())[position] ^= 0xff;
        tryToLoad (damaged, "byte " + juce::String ((int) position));

        if (::testing::Test::HasFailure())
            return;
    }

    // Every attribute of the preset's root is overwritten with text that is no finite number.
    const auto realXml = juce::parseXML (real.toString());
    ASSERT_NE (realXml, nullptr);

    for (auto* text : { "nan", "-inf", "1e999", "abc" })
    {
        juce::XmlElement xml (*realXml);
        for (int i = 0; i < xml.getNumAttributes(); ++i)
            xml.setAttribute (xml.getAttributeName (i), text);

        juce::MemoryOutputStream bytes;
        xml.writeTo (bytes);
        tryToLoad (bytes.getMemoryBlock(), text);
        // Such a preset still loads: its name becomes current, and the range check above shows its
        // values were made safe.
        EXPECT_EQ (processor.currentPresetName, "Damaged") << text;
    }

    expectFiniteOutput (harness, "after the damaged presets");
}

// Each malformed text goes in twice, as a host state under a PARAMS root and as a preset file
// under a SLOT root, and both must be refused with the snapshot unchanged.
TEST (CorruptState, TextThatIsNoWholeDocumentIsRefused)
{
    const auto deeplyNested = [] (const std::string& root)
    {
        // The root carries layout 7 and valid attributes, so only the broken nesting can cause the
        // refusal.
        std::string text = "<" + root + R"( layout="7" source="3" debleed="0">)";
        for (int level = 0; level < 1000000; ++level)
            text += "<a>";
        for (int level = 0; level < 1000000; ++level)
            text += "</a>";
        return text + "</" + root + ">";
    };

    // Raw bytes: the text of an opening tag cut off, a broken UTF-8 sequence
    // just before the end, and nesting deep enough to exhaust a stack.
    const std::function<std::string (const std::string&)> cases[] = {
        [] (const std::string& root) { return "<" + root + R"( layout="7" source="3" debleed="0")"; },
        [] (const std::string& root) { return "<" + root + R"( layout="7" source="3" debleed="0" preset=")" + "\xf0>"; },
        deeplyNested,
    };

    ProcessorHarness harness;
    auto& processor = *harness.processor;
    const PresetFolderCleaner cleaner { processor.getPresetFolder() };
    const auto file = cleaner.folder.getChildFile ("Hostile.quelfa");
    setDistinctValues (processor);
    const auto before = snapshotOf (processor);

    for (const auto& text : cases)
    {
        // The block is built by hand, with the magic, the length as a little-endian int, the text
        // and a closing zero, behind the same declaration and space a saved state has.
        const auto stateText = R"(<?xml version="1.0" encoding="UTF-8"?> )" + text ("PARAMS");
        juce::MemoryOutputStream block;
        block.write ("VC2!", 4);
        block.writeInt ((int) stateText.size());
        block.write (stateText.data(), stateText.size());
        block.writeByte (0);
        restore (processor, block.getMemoryBlock());
        EXPECT_EQ (snapshotOf (processor), before) << stateText.substr (0, 120);

        const auto presetText = text ("SLOT");
        ASSERT_TRUE (file.replaceWithData (presetText.data(), presetText.size()));
        // loadPreset must report the failure as well as leave the values alone.
        EXPECT_FALSE (processor.loadPreset ("Hostile")) << presetText.substr (0, 120);
        EXPECT_EQ (snapshotOf (processor), before) << presetText.substr (0, 120);
    }
}
