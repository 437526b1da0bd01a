/*
 * Checks the state block the processor gives its host. The block is JUCE binary XML on one line: a
 * PARAMS root, a PARAM child for each parameter, and a SLOT child once a slot is stored. Tests
 * save and restore on fresh processors and compare snapshots and bytes. Blocks with a damaged
 * header or root must change nothing, while incomplete blocks must be filled in and clamped. The
 * last test passes the state through two hosted VST3 instances and reads the component state back
 * out of JUCE's wrapper; helpers decode and encode the block by hand so tests can edit its XML.
 */
#include "HostedPlugin.h"
#include "ProcessorSnapshot.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
juce::String textOf (const juce::MemoryBlock& block)
{
    // Skips the 4-byte magic and 4-byte length and drops the closing zero, 9 bytes in all, without
    // checking the length field.
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
}

std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& block)
{
    return juce::parseXML (textOf (block));
}

/** A block written by hand: magic, little-endian length, the text, a zero byte. */
juce::MemoryBlock encode (const juce::String& text)
{
    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    // The length counts UTF-8 bytes, not characters, and writeInt stores it little-endian.
    out.writeInt ((int) text.getNumBytesAsUTF8());
    out << text;
    out.writeByte (0);
    return out.getMemoryBlock();
}

juce::MemoryBlock encode (const juce::XmlElement& xml)
{
    // The XML is written on one line without a declaration, which restore accepts, as the later
    // tests rely on.
    return encode (xml.toString (juce::XmlElement::TextFormat().singleLine()));
}

/** A state unlike a fresh one in every respect the block carries. */
void makeDistinctive (QuelfaProcessor& processor, float offset = 0.0f)
{
    setDistinctValues (processor, offset);
    processor.selectSlot (1);
    setDistinctValues (processor, offset + 0.2f);
    // Every root attribute differs from a fresh processor's, which has source 1, guiScale 1.0,
    // gateExpanded 0 and preset "Default".
    processor.currentSource = 0;
    processor.guiScale = 1.25f;
    processor.gateExpanded = true;
    processor.currentPresetName = "Kick tight";
}

/** A distinctive state with some undo history. */
void makeDistinctiveWithHistory (QuelfaProcessor& processor)
{
    makeDistinctive (processor, 0.3f);
    // Overriding makeDistinctive's root values lets a test tell whether a restore kept the
    // processor's own value or took the block's.
    processor.currentSource = 2;
    processor.guiScale = 1.4f;
    processor.currentPresetName = "Toms";
    flushParameters (processor);
    // The debleed edit becomes an undoable transaction, which an accepted restore must clear.
    processor.undoManager.beginNewTransaction ("edit");
    setValue (processor, "debleed", 12.0f);
    flushParameters (processor);
    ASSERT_TRUE (processor.undoManager.canUndo());
}

juce::XmlElement* paramChild (juce::XmlElement& root, const juce::String& id)
{
    return root.getChildByAttribute ("id", id);
}
} // namespace

TEST (HostState, SaveThenRestoreOnAFreshProcessorBringsBackEverything)
{
    QuelfaProcessor original;
    makeDistinctive (original);
    const auto block = saveState (original);
    // Clearing the history after saving leaves only what the block carries to compare with the
    // restored processor.
    original.undoManager.clearUndoHistory();

    QuelfaProcessor restored;
    restore (restored, block);
    flushParameters (restored);

    EXPECT_EQ (snapshotOf (restored), snapshotOf (original));

    // Restored properties keep their order and the stored slot is written once:
    // the next save is the same block, byte for byte.
    EXPECT_EQ (saveState (restored), block);
}

TEST (HostState, TheBlockIsJuceBinaryXmlOnOneLine)
{
    QuelfaProcessor processor;
    auto block = saveState (processor);
    const auto* bytes = static_cast<const uint8_t*> (block.getData());

    // More than 9 bytes means at least one byte of text besides the header and the closing zero.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes, 4), "VC2!");
    // The length counts the text only, without the magic, the length field itself or the closing
    // zero.
    EXPECT_EQ ((size_t) juce::ByteOrder::littleEndianInt (bytes + 4), block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto text = textOf (block);
    // The attribute order is fixed, which is what lets a re-save reproduce a block byte for byte.
    EXPECT_TRUE (text.startsWith (R"(<?xml version="1.0" encoding="UTF-8"?> <PARAMS layout="7" gateControlsVersion="1" )"
                                  R"(source="1" guiScale="1.0" gateExpanded="0" slot="0" preset="Default"><PARAM id=")"))
        << text;
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));

    const auto xml = xmlOf (block);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getNumChildElements(), processor.getParameters().size());
    // A fresh processor has no stored slot, so no SLOT child is written.
    EXPECT_EQ (xml->getChildByName ("SLOT"), nullptr);

    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        auto* child = paramChild (*xml, ranged->paramID);
        ASSERT_NE (child, nullptr) << ranged->paramID;
        EXPECT_TRUE (child->hasTagName ("PARAM"));
        // Each PARAM holds its default in plain units, converted from the normalised default.
        EXPECT_FLOAT_EQ ((float) child->getDoubleAttribute ("value"), ranged->convertFrom0to1 (ranged->getDefaultValue()))
            << ranged->paramID;
    }

    // After COPY the stored slot follows the parameters as the last child,
    // holding normalised values.
    setValue (processor, "outputgain", -6.0f);
    processor.copySlot();
    const auto withSlot = xmlOf (saveState (processor));
    ASSERT_NE (withSlot, nullptr);
    auto* last = withSlot->getChildElement (withSlot->getNumChildElements() - 1);
    ASSERT_TRUE (last->hasTagName ("SLOT"));
    // -6 on outputgain is stored as 0.5 normalised, and the SLOT has one attribute per parameter.
    EXPECT_NEAR (last->getDoubleAttribute ("outputgain"), 0.5, 1.0e-4);
    EXPECT_EQ (last->getNumAttributes(), processor.getParameters().size());

    // Bytes after the block are not read.
    QuelfaProcessor other;
    // Appends 31 bytes of a different PARAMS state after the text the length bounds; restore must
    // keep source 1 and "Default" from the block.
    block.append ("<PARAMS layout=\"7\" source=\"3\"/>", 31);
    restore (other, block);
    EXPECT_EQ (other.currentSource.load(), 1);
    EXPECT_EQ (other.currentPresetName, "Default");
}

TEST (HostState, ABlockThatIsNotAcceptedChangesNothing)
{
    QuelfaProcessor source;
    makeDistinctive (source);
    const auto good = saveState (source);

    // Writes a little-endian value over four header bytes: offset 0 is the magic, offset 4 the
    // length.
    auto withHeader = [&good] (int offset, uint32_t value)
    {
        auto block = good;
        const auto littleEndian = juce::ByteOrder::swapIfBigEndian (value);
        block.copyFrom (&littleEndian, offset, sizeof (littleEndian));
        return block;
    };
    // Decodes the good block, edits its root and re-encodes it with a correct header.
    auto withRoot = [&good] (std::function<void (juce::XmlElement&)> change)
    {
        auto xml = xmlOf (good);
        change (*xml);
        return encode (*xml);
    };

    // Reading "VC1!" as a little-endian int and storing it back little-endian puts those four
    // characters in the magic, and 0xffffffff and 0x80000000 read as -1 and the most negative
    // int32. Half the block keeps a header that claims the full length.
    const struct
    {
        const char* name;
        juce::MemoryBlock block;
    } cases[] = {
        { "empty", {} },
        { "header only", juce::MemoryBlock (good.getData(), 8) },
        { "wrong magic", withHeader (0, juce::ByteOrder::littleEndianInt ("VC1!")) },
        { "zero length", withHeader (4, 0) },
        { "negative length", withHeader (4, 0xffffffffu) },
        { "most negative length", withHeader (4, 0x80000000u) },
        { "not XML", encode ("layout=7 source=3") },
        { "cut off XML", juce::MemoryBlock (good.getData(), good.getSize() / 2) },
        { "another root", withRoot ([] (juce::XmlElement& xml) { xml.setTagName ("STATE"); }) },
        { "layout 6", withRoot ([] (juce::XmlElement& xml) { xml.setAttribute ("layout", "6"); }) },
        { "no layout", withRoot ([] (juce::XmlElement& xml) { xml.removeAttribute ("layout"); }) },
        { "layout not a number", withRoot ([] (juce::XmlElement& xml) { xml.setAttribute ("layout", "seven"); }) },
    };

    for (const auto& c : cases)
    {
        QuelfaProcessor processor;
        makeDistinctiveWithHistory (processor);
        const auto before = snapshotOf (processor);

        // Calls the host entry point directly, and a refused block must leave the snapshot exactly
        // as it was.
        processor.setStateInformation (c.block.getData(), (int) c.block.getSize());
        EXPECT_EQ (snapshotOf (processor), before) << c.name;
    }
}

TEST (HostState, AnAcceptedBlockFillsInWhatItLacksAndClampsWhatIsOutOfRange)
{
    QuelfaProcessor source;
    makeDistinctive (source);
    setValue (source, "outputgain", -12.0f);
    const auto good = xmlOf (saveState (source));

    // The expected values show that source clamps to 0 to 3, guiScale to 0.8 to 1.6 and slot to 0
    // or 1. A missing source or guiScale keeps the processor's own 2 or 1.4, while a missing
    // outputgain PARAM reads 0 instead of the saved -12.
    const struct
    {
        const char* name;
        std::function<void (juce::XmlElement&)> change;
        std::function<void (QuelfaProcessor&)> check;
    } cases[] = {
        { "lower-case root",
          [] (juce::XmlElement& xml) { xml.setTagName ("params"); },
          [] (QuelfaProcessor& p) { EXPECT_EQ (p.currentSource.load(), 0); EXPECT_EQ (p.currentPresetName, "Kick tight"); } },
        { "no outputgain PARAM",
          [] (juce::XmlElement& xml) { xml.removeChildElement (paramChild (xml, "outputgain"), true); },
          [] (QuelfaProcessor& p) { EXPECT_EQ (p.parameters.getRawParameterValue ("outputgain")->load(), 0.0f); } },
        { "PARAM children without a value",
          [] (juce::XmlElement& xml)
          {
              for (auto* id : { "sustain", "reduction", "threshold", "gatelookahead" })
                  paramChild (xml, id)->removeAttribute ("value");
          },
          [] (QuelfaProcessor& p)
          {
              // 800 ms, -18 dB, -30 dB, on
              for (auto* id : { "sustain", "reduction", "threshold", "gatelookahead" })
              {
                  auto* parameter = p.parameters.getParameter (id);
                  EXPECT_EQ (p.parameters.getRawParameterValue (id)->load(), parameter->convertFrom0to1 (parameter->getDefaultValue())) << id;
              }
          } },
        { "source 9",
          [] (juce::XmlElement& xml) { xml.setAttribute ("source", "9"); },
          [] (QuelfaProcessor& p) { EXPECT_EQ (p.currentSource.load(), 3); } },
        { "source -2",
          [] (juce::XmlElement& xml) { xml.setAttribute ("source", "-2"); },
          [] (QuelfaProcessor& p) { EXPECT_EQ (p.currentSource.load(), 0); } },
        { "no source",
          [] (juce::XmlElement& xml) { xml.removeAttribute ("source"); },
          [] (QuelfaProcessor& p) { EXPECT_EQ (p.currentSource.load(), 2); } },
        { "guiScale 3",
          [] (juce::XmlElement& xml) { xml.setAttribute ("guiScale", "3"); },
          [] (QuelfaProcessor& p) { EXPECT_EQ (p.guiScale.load(), 1.6f); } },
        { "guiScale 0.5",
          [] (juce::XmlElement& xml) { xml.setAttribute ("guiScale", "0.5"); },
          [] (QuelfaProcessor& p) { EXPECT_EQ (p.guiScale.load(), 0.8f); } },
        { "no guiScale",
          [] (juce::XmlElement& xml) { xml.removeAttribute ("guiScale"); },
          [] (QuelfaProcessor& p) { EXPECT_EQ (p.guiScale.load(), 1.4f); } },
        { "slot 7",
          [] (juce::XmlElement& xml) { xml.setAttribute ("slot", "7"); },
          [] (QuelfaProcessor& p) { EXPECT_EQ (p.activeSlot, 1); } },
        { "slot -1",
          [] (juce::XmlElement& xml) { xml.setAttribute ("slot", "-1"); },
          [] (QuelfaProcessor& p) { EXPECT_EQ (p.activeSlot, 0); } },
        { "no slot, gateExpanded, preset or SLOT",
          [] (juce::XmlElement& xml)
          {
              // Unlike source and guiScale, missing slot, gateExpanded and preset attributes reset
              // to 0, false and "Default" instead of keeping the processor's values, and without a
              // SLOT child no slot is stored.
              for (auto* name : { "slot", "gateExpanded", "preset" })
                  xml.removeAttribute (name);
              xml.deleteAllChildElementsWithTagName ("SLOT");
          },
          [] (QuelfaProcessor& p)
          {
              EXPECT_EQ (p.activeSlot, 0);
              EXPECT_FALSE (p.gateExpanded.load());
              EXPECT_EQ (p.currentPresetName, "Default");
              EXPECT_FALSE (p.storedSlot.isValid());
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        QuelfaProcessor processor;
        makeDistinctiveWithHistory (processor);

        juce::XmlElement xml (*good);
        c.change (xml);
        restore (processor, encode (xml));
        flushParameters (processor);

        c.check (processor);
        // Every accepted restore clears the undo history, takes debleed from the block and keeps
        // the stored slot out of the parameter tree.
        EXPECT_FALSE (processor.undoManager.canUndo());
        EXPECT_EQ (processor.parameters.getRawParameterValue ("debleed")->load(), source.parameters.getRawParameterValue ("debleed")->load());
        EXPECT_FALSE (processor.parameters.state.getChildWithName ("SLOT").isValid());
    }
}

// Hands a state to one VST3 instance through JUCE's host wrapper, copies it to a second instance,
// and reads the component state back, which must match the original.
TEST (HostState, TheVst3ModuleHandsTheWholeStateToAFreshInstance)
{
    QuelfaProcessor original;
    makeDistinctive (original);

    // The state as a host holds it: the component's block inside JUCE's host wrapper.
    juce::XmlElement wrapper ("VST3PluginState");
    wrapper.createNewChildElement ("IComponent")->addTextElement (saveState (original).toBase64Encoding());
    original.undoManager.clearUndoHistory();
    juce::MemoryBlock hostBlock;
    juce::AudioProcessor::copyXmlToBinary (wrapper, hostBlock);

    auto first = HostedPlugin::create();
    ASSERT_NE (first, nullptr);
    first->setStateInformation (hostBlock.getData(), (int) hostBlock.getSize());

    juce::MemoryBlock saved;
    first->getStateInformation (saved);
    first.reset();

    auto second = HostedPlugin::create();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (saved.getData(), (int) saved.getSize());

    // Compares normalised values by position, so both parameter lists must have the same length
    // and order.
    const auto& hosted = second->getParameters();
    const auto& expected = original.getParameters();
    ASSERT_EQ (hosted.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_NEAR (hosted[i]->getValue(), expected[i]->getValue(), 1.0e-6f) << expected[i]->getName (64);

    // The component state that the second instance now gives its host carries
    // the source, scale, panel, slots and preset name as well.
    juce::MemoryBlock resaved;
    second->getStateInformation (resaved);
    const auto resavedWrapper = juce::AudioProcessor::getXmlFromBinary (resaved.getData(), (int) resaved.getSize());
    ASSERT_NE (resavedWrapper, nullptr);
    auto* component = resavedWrapper->getChildByName ("IComponent");
    ASSERT_NE (component, nullptr);
    juce::MemoryBlock componentState;
    // The IComponent text is the base64 of the component's own block, the form restore reads.
    ASSERT_TRUE (componentState.fromBase64Encoding (component->getAllSubText()));

    QuelfaProcessor reread;
    restore (reread, componentState);
    EXPECT_EQ (snapshotOf (reread), snapshotOf (original));
}
