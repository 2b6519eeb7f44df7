/*
 * Tests how the processor saves and restores its state. It checks the byte layout of a save, that
 * save, restore and save again gives identical bytes, and how preset paths and the modified flag
 * behave. It also checks that unreadable, foreign or deeply nested input is refused while audio
 * keeps running, and that the user impulse response bank travels in the state within its size
 * bound. The helpers save into a block, parse it back, frame XML text as state bytes, and drive
 * audio through the processor. Most tests restore into a second instance made by
 * createPluginFilter so that nothing carries over from the saving instance.
 */
#include "ProcessorFixture.h"
#include "TestImpulseResponse.h"

#include "processor/PluginState.h"
#include "dsp/cab/UserIRLoader.h"

#include <map>
#include <random>

namespace
{
    // Each call asks the processor for a fresh block, so two saves can be compared byte for byte.
    juce::MemoryBlock saveState (QorvaneAudioProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    // Undoes the framing that copyXmlToBinary adds and returns null when the bytes are not a
    // framed XML document.
    std::unique_ptr<juce::XmlElement> parseState (const juce::MemoryBlock& block)
    {
        return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    }

    // Frames arbitrary XML text the way a saved state is framed. The text must parse, because the
    // parse result is dereferenced without a check.
    juce::MemoryBlock wrap (const juce::String& xmlText)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xmlText), block);
        return block;
    }

    // Runs blocks of a sine and reports the largest magnitude, or NaN when any sample is not finite.
    float driveAndMeasure (QorvaneAudioProcessor& p, int blocks, int blockSize = 256)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        float peak = 0.0f;

        for (int b = 0; b < blocks; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, 0.5f * std::sin (0.05f * (float) (b * blockSize + i)));

            p.processBlock (buffer, midi);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                {
                    const float x = buffer.getSample (ch, i);

                    // Returns at the first non-finite sample, because jmax would keep the old peak
                    // when compared with a NaN and the failure would be lost.
                    if (! std::isfinite (x))
                        return std::numeric_limits<float>::quiet_NaN();

                    peak = juce::jmax (peak, std::abs (x));
                }
        }

        return peak;
    }
}

// An empty subclass that only names the fixture for TEST_F. Each test gets the fixture's processor
// and its setValue helper.
class ProcessorStateTest : public ProcessorFixture {};

TEST_F (ProcessorStateTest, SavedBytesAreTheWrappedOneLineDocument)
{
    setValue (Param::kleanBass, 7.5f);
    setValue (Param::reverbRackDevLiteWet, 0.3f);
    // The last tab is set here so that the check further down can show it is never written into
    // the saved state.
    processor->getValueTreeState().state.setProperty (PluginState::lastTabProperty, 2, nullptr);

    const auto bytes = saveState (*processor);
    const auto* raw = static_cast<const char*> (bytes.getData());

    // The smallest possible save is 4 magic bytes, 4 length bytes and the zero terminator, with
    // text coming on top of these 9 bytes.
    ASSERT_GT (bytes.getSize(), 9u);
    EXPECT_EQ (std::memcmp (raw, "VC2!", 4), 0);

    uint32_t length = 0;
    // The length is copied out rather than read through a cast pointer, which avoids an unaligned
    // read. It comes out in host byte order.
    std::memcpy (&length, raw + 4, 4);
    // For example, a 1,000-byte XML text must give exactly 1,009 bytes in total.
    ASSERT_EQ ((size_t) length + 9, bytes.getSize()) << "magic, length, text and one zero byte";
    EXPECT_EQ (raw[bytes.getSize() - 1], 0);

    const juce::String text (juce::CharPointer_UTF8 (raw + 8), (size_t) length);
    // The declaration is followed by a space, not a newline, which is what makes the text a single
    // line.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <QorvaneParameters"));
    EXPECT_FALSE (text.containsAnyOf ("\r\n")) << "one line";

    const auto xml = parseState (bytes);
    ASSERT_NE (xml, nullptr);
    // A processor whose fast mode was never changed saves it as on.
    EXPECT_EQ (xml->getStringAttribute ("tunerFastModeSession"), "1");
    EXPECT_FALSE (xml->hasAttribute ("uiLastTab"));

    int params = 0;
    juce::StringArray order;

    for (auto* child : xml->getChildIterator())
    {
        order.add (child->getTagName());

        if (child->hasTagName ("PARAM"))
        {
            ++params;
            // The developer reverb values stay out of the state even though one of them was set
            // above.
            EXPECT_FALSE (PluginState::isDeveloperReverbParameterID (child->getStringAttribute ("id")));
        }
    }

    EXPECT_EQ (params, 102);
    ASSERT_GE (order.size(), 2);
    // The user IR element and the preset document are written after all PARAM children, in that
    // order.
    EXPECT_EQ (order[order.size() - 2], "vyrQORVANEUserIRState");
    EXPECT_EQ (order[order.size() - 1], "vyrQORVANEPresetDocument");

    auto* document = xml->getChildByName ("vyrQORVANEPresetDocument");
    // With no preset ever marked, the document names the default path and counts its snapshot as
    // valid.
    EXPECT_EQ (document->getStringAttribute ("currentPresetPath"), "Factory/Default");
    EXPECT_EQ (document->getStringAttribute ("cleanSnapshotValid"), "1");

    auto* userIRs = xml->getChildByName ("vyrQORVANEUserIRState");
    EXPECT_EQ (userIRs->getStringAttribute ("schemaVersion"), "1");
    EXPECT_EQ (userIRs->getStringAttribute ("cab1UseUser"), "0");
    // An empty user IR bank writes no path children.
    EXPECT_EQ (userIRs->getNumChildElements(), 0);
}

TEST_F (ProcessorStateTest, SaveRestoreSaveGivesTheSameBytes)
{
    setValue (Param::kleanBass, 7.5f);
    setValue (Param::delayRackDivision, 9.0f);
    setValue (Param::cab2Index, 17.0f);
    setValue (Param::reverbRackDevLiteWet, 0.3f);
    processor->setTunerFastMode (false);
    // The surrounding spaces are trimmed when the path is stored, as the restored path checked at
    // the end shows.
    processor->markPresetClean ("  User/My Tone ");

    const auto first = saveState (*processor);

    // The cast relies on the plugin factory returning this processor class.
    std::unique_ptr<QorvaneAudioProcessor> other (static_cast<QorvaneAudioProcessor*> (createPluginFilter()));
    other->setStateInformation (first.getData(), (int) first.getSize());

    // Identical bytes mean the restore keeps everything the save writes.
    EXPECT_EQ (saveState (*other), first);
    // A second save from the same instance catches elements that would pile up on every save.
    EXPECT_EQ (saveState (*other), first) << "saving twice keeps one of each element";

    auto& tree = other->getValueTreeState();
    EXPECT_FLOAT_EQ (tree.getRawParameterValue ("kleanBass")->load(), 7.5f);
    EXPECT_FLOAT_EQ (tree.getRawParameterValue ("cab2Index")->load(), 17.0f);
    // The 0.3 set on the saving instance is not restored, so the new instance keeps its own value
    // of 1.0.
    EXPECT_FLOAT_EQ (tree.getRawParameterValue ("reverbRackDevLiteWet")->load(), 1.0f) << "developer values stay with the instance";
    EXPECT_FALSE (other->isTunerFastMode());
    EXPECT_EQ (other->getCurrentPresetPath(), "User/My Tone");
}

TEST_F (ProcessorStateTest, ARestoredPresetIsCleanUntilChanged)
{
    setValue (Param::amp7170Gain, 8.0f);
    processor->markPresetClean ("Qor/HEAVY 1");
    const auto bytes = saveState (*processor);

    std::unique_ptr<QorvaneAudioProcessor> other (static_cast<QorvaneAudioProcessor*> (createPluginFilter()));
    other->setStateInformation (bytes.getData(), (int) bytes.getSize());

    // The flag is only recomputed by updateModifiedFlag, and straight after a restore the values
    // match the restored snapshot.
    other->updateModifiedFlag();
    EXPECT_FALSE (other->presetModified.load());

    other->getValueTreeState().getParameter ("amp7170Gain")->setValueNotifyingHost (0.1f);
    other->updateModifiedFlag();
    EXPECT_TRUE (other->presetModified.load());

    // Going back to the normalised value that gives the gain of 8.0 set before the save makes the
    // preset clean again, so the flag comes from comparing values, not from a latch that stays set
    // after a change.
    other->getValueTreeState().getParameter ("amp7170Gain")->setValueNotifyingHost (0.8f);
    other->updateModifiedFlag();
    EXPECT_FALSE (other->presetModified.load()) << "changed back";

    // Instance-only values never make a preset modified.
    other->setTunerFastMode (false);
    // Fast mode, developer parameters and the shortcuts property are all left out of the
    // comparison with the snapshot.
    other->getValueTreeState().getParameter ("reverbRackDevLiteDamping")->setValueNotifyingHost (0.9f);
    other->getValueTreeState().state.setProperty (PluginState::shortcutsProperty, false, nullptr);
    other->updateModifiedFlag();
    EXPECT_FALSE (other->presetModified.load());
}

TEST_F (ProcessorStateTest, PresetPathsAreTrimmedAndNeverEmpty)
{
    const std::pair<const char*, const char*> rows[] {
        { "   ", "Factory/Default" }, { "", "Factory/Default" }, { " Qor/FAST ", "Qor/FAST" } };

    for (const auto& [given, stored] : rows)
    {
        // A blank or empty path becomes the default and padding is trimmed, and marking a preset
        // clean also clears the modified flag.
        processor->markPresetClean (given);
        EXPECT_EQ (processor->getCurrentPresetPath(), stored);
        EXPECT_FALSE (processor->presetModified.load());
    }
}

TEST_F (ProcessorStateTest, DocumentDetailsAreReadAsTheyWereMeant)
{
    const juce::String params = "<PARAM id=\"kleanBass\" value=\"2.0\"/>";
    struct Row { const char* name; juce::String xml; bool fastMode; const char* path; };
    // The first row shows the root tag is matched without regard to case and renamed to the proper
    // form. Where fast mode is absent (rows one and three) it reads as on, and the word "yes"
    // reads as off. A valid flag with no snapshot still restores clean, with its path trimmed.
    const Row rows[] {
        { "tag in other case",
          "<qorvaneparameters>" + params + "</qorvaneparameters>", true, "Factory/Default" },
        { "fast mode as a word",
          "<QorvaneParameters tunerFastModeSession=\"yes\">" + params + "</QorvaneParameters>", false, "Factory/Default" },
        { "valid flag without snapshot",
          "<QorvaneParameters>" + params + "<vyrQORVANEPresetDocument currentPresetPath=\" Qor/FAST \" cleanSnapshotValid=\"1\"/></QorvaneParameters>",
          true, "Qor/FAST" },
    };

    for (const auto& row : rows)
    {
        std::unique_ptr<QorvaneAudioProcessor> p (static_cast<QorvaneAudioProcessor*> (createPluginFilter()));
        const auto bytes = wrap (row.xml);
        p->setStateInformation (bytes.getData(), (int) bytes.getSize());

        EXPECT_FLOAT_EQ (p->getValueTreeState().getRawParameterValue ("kleanBass")->load(), 2.0f) << row.name;
        EXPECT_EQ (p->getValueTreeState().state.getType().toString(), "QorvaneParameters") << row.name;
        EXPECT_EQ (p->isTunerFastMode(), row.fastMode) << row.name;
        EXPECT_EQ (p->getCurrentPresetPath(), row.path) << row.name;
        p->updateModifiedFlag();
        // In every row the restored preset counts as unmodified.
        EXPECT_FALSE (p->presetModified.load()) << row.name;
    }
}

// No preset path is longer than a path may be (4,096 UTF-8 bytes): a longer
// one restored from a state counts as absent, with a clean snapshot or without.
TEST_F (ProcessorStateTest, OverlongRestoredPresetPathsCountAsAbsent)
{
    // "User/" is 5 bytes, 2045 two-byte characters add 4,090 more and "x" adds 1, giving exactly
    // 4,096 bytes.
    const auto atLimit = "User/" + juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xbc"), 2045) + "x";
    ASSERT_EQ (atLimit.getNumBytesAsUTF8(), 4096u);
    // The path at the limit is kept as it is, and one byte more turns it into the default.
    const std::pair<juce::String, juce::String> rows[] { { atLimit, atLimit }, { atLimit + "y", "Factory/Default" } };

    for (const auto& [given, restored] : rows)
    {
        std::unique_ptr<QorvaneAudioProcessor> source (static_cast<QorvaneAudioProcessor*> (createPluginFilter()));
        source->markPresetClean (given);
        const auto withSnapshot = saveState (*source);
        // The processor is moved to a different path before each restore, so a kept path must have
        // come from the state and not from what was left behind.
        processor->markPresetClean ("User/Other");
        processor->setStateInformation (withSnapshot.getData(), (int) withSnapshot.getSize());
        EXPECT_TRUE (processor->getCurrentPresetPath() == restored) << given.getNumBytesAsUTF8() << " bytes with a snapshot";

        // This document holds no parameters and no snapshot, only the preset path.
        juce::XmlElement bare ("QorvaneParameters");
        bare.createNewChildElement (PluginState::presetDocumentTag)->setAttribute ("currentPresetPath", given);
        juce::MemoryBlock withoutSnapshot;
        juce::AudioProcessor::copyXmlToBinary (bare, withoutSnapshot);
        processor->markPresetClean ("User/Other");
        processor->setStateInformation (withoutSnapshot.getData(), (int) withoutSnapshot.getSize());
        EXPECT_TRUE (processor->getCurrentPresetPath() == restored) << given.getNumBytesAsUTF8() << " bytes without a snapshot";
    }
}

TEST_F (ProcessorStateTest, ALegacyUserIRElementIsReadOnceAndNotKept)
{
    // The legacy element points slot 1 at a file that does not exist, while slot 2 does not use a
    // user response.
    const auto bytes = wrap ("<QorvaneParameters><PARAM id=\"cab1Index\" value=\"9\"/><PARAM id=\"cab2Index\" value=\"7\"/>"
                             "<vyrTOLVUserIRState cab1UseUser=\"1\" cab1UserIndex=\"1\" cab1UserPath=\"/nowhere/x.wav\"/>"
                             "</QorvaneParameters>");
    processor->setStateInformation (bytes.getData(), (int) bytes.getSize());

    auto& tree = processor->getValueTreeState();
    // Slot 1's index of 9 is replaced by the first cabinet because its user response could not be
    // loaded, while slot 2 keeps its saved 7.
    EXPECT_FLOAT_EQ (tree.getRawParameterValue ("cab1Index")->load(), 1.0f) << "its user response is gone: the first cabinet";
    EXPECT_FLOAT_EQ (tree.getRawParameterValue ("cab2Index")->load(), 7.0f);

    const auto saved = parseState (saveState (*processor));
    // The legacy element is read on restore, but only the current element is written back.
    EXPECT_EQ (saved->getChildByName ("vyrTOLVUserIRState"), nullptr);
    EXPECT_NE (saved->getChildByName ("vyrQORVANEUserIRState"), nullptr);
}

TEST_F (ProcessorStateTest, HostileBytesLeaveTheProcessorRunning)
{
    // driveAndMeasure calls processBlock, which needs the processor prepared first.
    processor->prepareToPlay (48000.0, 256);
    setValue (Param::kleanBass, 3.0f);

    std::vector<juce::MemoryBlock> hostile;

    // The fixed seed makes the random blocks the same on every run.
    std::mt19937 random (1234);
    for (int i = 0; i < 8; ++i)
    {
        // Each random block is 1 to 200 bytes long.
        juce::MemoryBlock block ((size_t) (random() % 200 + 1));
        for (size_t b = 0; b < block.getSize(); ++b)
            block[b] = (char) random();
        hostile.push_back (block);
    }

    auto good = saveState (*processor);
    hostile.emplace_back (good.getData(), good.getSize() / 2);                 // truncated
    // Three bytes are fewer than the 4-byte magic.
    hostile.emplace_back (good.getData(), (size_t) 3);
    hostile.push_back (wrap ("<SomethingElse><PARAM id=\"kleanBass\" value=\"9\"/></SomethingElse>"));

    // Each row puts the same text into four parameters: non-numbers, non-finite values, values
    // outside the float range, extremes and an empty string.
    const char* nasty[] { "nan", "inf", "-inf", "1e39", "-1e300", "1e30", "abc", "" };
    for (const char* v : nasty)
        hostile.push_back (wrap (juce::String ("<QorvaneParameters>")
                                 + "<PARAM id=\"cab1Delay\" value=\"" + v + "\"/>"
                                 + "<PARAM id=\"outputGain\" value=\"" + v + "\"/>"
                                 + "<PARAM id=\"eq1k\" value=\"" + v + "\"/>"
                                 + "<PARAM id=\"cabEqBypass\" value=\"0\"/>"
                                 + "<PARAM id=\"cab2Index\" value=\"" + v + "\"/>"
                                 + "</QorvaneParameters>"));

    for (const auto& bytes : hostile)
    {
        processor->setStateInformation (bytes.getData(), (int) bytes.getSize());

        // Every parameter must hold a finite normalised value after any restore, including one
        // that was refused.
        for (auto* p : processor->getParameters())
            ASSERT_TRUE (std::isfinite (p->getValue())) << p->getName (100);

        // Twenty blocks of 256 samples at input amplitude 0.5. A peak under 40 shows no setting
        // left the gain unbounded.
        const float peak = driveAndMeasure (*processor, 20);
        ASSERT_TRUE (std::isfinite (peak));
        EXPECT_LT (peak, 40.0f);
    }

    // Bytes that were no state of ours reset the preset to the default, clean.
    const auto foreign = wrap ("<SomethingElse/>");
    processor->markPresetClean ("Qor/FAST");
    processor->setStateInformation (foreign.getData(), (int) foreign.getSize());
    EXPECT_EQ (processor->getCurrentPresetPath(), "Factory/Default");
    // Even a foreign state counts as restored.
    EXPECT_TRUE (processor->isStateRestored());
}

// A state nested far deeper than ours would overflow the stack inside the XML
// parser. Refused before parsing, it is one more unreadable state: a parameter
// it sets stays where it was, and the preset becomes the default.
TEST_F (ProcessorStateTest, DeeplyNestedStatesAreRefused)
{
    setValue (Param::kleanBass, 3.0f);

    // The loops add levels − 1 nested elements under the root, so 33 levels means the root plus 32
    // n elements. The shallow document at the end is only 3 deep and is accepted.
    for (const int levels : { 33, 1000, 50000, 1000000 })
    {
        juce::MemoryOutputStream text;
        text << "<QorvaneParameters><PARAM id=\"kleanBass\" value=\"9.0\"/>";

        for (int i = 1; i < levels; ++i)
            text << "<n>";

        for (int i = 1; i < levels; ++i)
            text << "</n>";

        text << "</QorvaneParameters>";

        juce::MemoryOutputStream bytes;
        // The frame is built by hand because wrap would first run the text through juce::parseXML,
        // which is the very parser this depth would overflow.
        bytes.writeInt (0x21324356);   // "VC2!"
        bytes.writeInt ((int) text.getDataSize());
        bytes.write (text.getData(), text.getDataSize());
        // The zero terminator matches the saved layout, so the only thing wrong with the bytes is
        // their depth.
        bytes.writeByte (0);

        // Marking a different preset first lets the default path show that the state was refused.
        processor->markPresetClean ("Qor/FAST");
        processor->setStateInformation (bytes.getData(), (int) bytes.getDataSize());

        EXPECT_FLOAT_EQ (processor->getValueTreeState().getRawParameterValue ("kleanBass")->load(), 3.0f) << levels;
        EXPECT_EQ (processor->getCurrentPresetPath(), "Factory/Default") << levels;
    }

    // The same document at our own depth is read.
    const auto shallow = wrap ("<QorvaneParameters><PARAM id=\"kleanBass\" value=\"9.0\"/><n><n/></n></QorvaneParameters>");
    processor->setStateInformation (shallow.getData(), (int) shallow.getSize());
    EXPECT_FLOAT_EQ (processor->getValueTreeState().getRawParameterValue ("kleanBass")->load(), 9.0f);
}

TEST (PluginStateElements, UserIRStateWritesAndReadsItsAttributes)
{
    juce::XmlElement root ("QorvaneParameters");
    root.createNewChildElement ("vyrQORVANEUserIRState");

    // Arguments in order: the bank paths, slot 1 in use at index 3, slot 2 in use at index 2. The
    // indexes count from 1, since index 2 gives the second path.
    PluginState::writeUserIRState (root, "vyrQORVANEUserIRState", { "/a/one.wav", "/b/two.aiff" }, true, 3, true, 2);

    // The existing element of the same name is replaced rather than joined by a second one.
    ASSERT_EQ (root.getNumChildElements(), 1) << "the old element is replaced";
    const auto* e = root.getChildElement (0);
    EXPECT_EQ (e->getStringAttribute ("cab1UseUser"), "1");
    EXPECT_EQ (e->getIntAttribute ("cab1UserIndex"), 3);
    EXPECT_EQ (e->getStringAttribute ("cab1UserPath"), "") << "index 3 is beyond a bank of two";
    // An index beyond the bank still writes the path attribute, only empty.
    EXPECT_TRUE (e->hasAttribute ("cab1UserPath"));
    EXPECT_EQ (e->getStringAttribute ("cab2UserPath"), "/b/two.aiff");
    // One child is written for each path in the bank.
    EXPECT_EQ (e->getNumChildElements(), 2);

    // With an empty bank, the unused slot 1 stores index 0 in place of 5, and the used slot 2
    // stores at least 1 in place of 0.
    PluginState::writeUserIRState (root, "vyrQORVANEUserIRState", {}, false, 5, true, 0);
    const auto* f = root.getChildElement (0);
    EXPECT_EQ (f->getIntAttribute ("cab1UserIndex"), 0);
    EXPECT_EQ (f->getIntAttribute ("cab2UserIndex"), 1) << "a used slot's index is at least 1";

    juce::XmlElement both ("R");
    both.createNewChildElement ("vyrTOLVUserIRState")->setAttribute ("cab1UserIndex", 4);
    both.createNewChildElement ("vyrQORVANEUserIRState")->setAttribute ("cab1UserIndex", 6);
    auto* irs = both.getChildElement (0);
    // The children test the reader: the tag matches as IR or ir, paths are trimmed, a blank path
    // is dropped, and a child with another tag is ignored.
    irs->createNewChildElement ("IR")->setAttribute ("path", "  /x.wav ");
    irs->createNewChildElement ("ir")->setAttribute ("path", "   ");
    irs->createNewChildElement ("other")->setAttribute ("path", "/y.wav");

    // The names are given current first, yet the legacy element wins because it comes first in the
    // document.
    const auto record = PluginState::readUserIRState (both, { "vyrQORVANEUserIRState", "vyrTOLVUserIRState" });
    EXPECT_TRUE (record.found);
    EXPECT_EQ (record.cab1UserIndex, 4) << "the first accepted element in document order";
    // Of the three children, only the trimmed path of the first survives.
    EXPECT_EQ (record.irPaths, juce::StringArray ("/x.wav"));
}

TEST (ParameterChangeRouting, EveryParameterLandsInItsClass)
{
    using C = QorvaneAudioProcessor::ChangeClass;
    // A sample of parameter IDs with their expected class. All other IDs are only checked for the
    // rack rule below.
    const std::map<juce::String, C> named {
        { "cabEqHPF", C::cabinetEqualiser }, { "cabEqLPF", C::cabinetEqualiser }, { "cabEqBypass", C::cabinetEqualiser },
        { "eq60", C::cabinetEqualiser }, { "eq8k", C::cabinetEqualiser }, { "unmudThresh", C::cabinetEqualiser },
        { "kleanBass", C::toneStack }, { "amp7170Treble", C::toneStack }, { "amp7170Mid", C::toneStack },
        { "kleanPresence", C::presenceDepth }, { "amp7170Depth", C::presenceDepth },
        { "cab1Index", C::cabinetOrRoom }, { "cab2Delay", C::cabinetOrRoom }, { "cabBlend", C::cabinetOrRoom },
        { "cabBypass", C::cabinetOrRoom }, { "shortRoomMix", C::cabinetOrRoom },
        { "tabBypassCab", C::general }, { "unmudOn", C::general }, { "ampKleanOutput", C::general },
        { "channelSwitch", C::general }, { "safeMode", C::general }, { "monoStereoMode", C::general },
    };

    int racks = 0, equaliser = 0, cabinet = 0;

    for (const auto& d : ParameterSpec::descriptors)
    {
        const auto c = QorvaneAudioProcessor::classifyParameterChange (d.id);
        const juce::String id (d.id);

        if (auto it = named.find (id); it != named.end())
            EXPECT_EQ (c, it->second) << d.id;

        // The racks class holds exactly the IDs with one of these three prefixes, no more and no
        // fewer.
        const bool rackID = id.startsWith ("delayRack") || id.startsWith ("reverbRack") || id.startsWith ("chorusRack");
        EXPECT_EQ (c == C::racks, rackID) << d.id;

        racks += c == C::racks ? 1 : 0;
        equaliser += c == C::cabinetEqualiser ? 1 : 0;
        cabinet += c == C::cabinetOrRoom ? 1 : 0;
    }

    EXPECT_EQ (racks, 10 + 74 + 5);
    EXPECT_EQ (equaliser, 12);
    EXPECT_EQ (cabinet, 13);
}

TEST_F (ProcessorStateTest, DeveloperValuesNeverMakeThePresetModified)
{
    // A fresh fixture processor counts as clean, and a developer parameter does not change that.
    processor->getValueTreeState().getParameter ("reverbRackDevLiteDamping")->setValueNotifyingHost (0.9f);
    processor->updateModifiedFlag();
    EXPECT_FALSE (processor->presetModified.load());

    processor->getValueTreeState().getParameter ("eq1k")->setValueNotifyingHost (0.9f);
    processor->updateModifiedFlag();
    EXPECT_TRUE (processor->presetModified.load());
}

TEST_F (ProcessorStateTest, UserImpulseResponsesTravelInTheState)
{
    const auto folder = home->getFile().getChildFile ("irs");
    folder.createDirectory();
    const auto first = writeImpulseResponse (folder, "Room A.wav", 0.9f, 1, 2048, 40, 0.25f);
    const auto second = writeImpulseResponse (folder, "Room B.wav", 0.5f, 2, 2048, 40, 0.25f);

    // The bank keeps the order of the listed files, which fixes the indexes used below.
    auto loaded = loadUserIRFiles ({ first.getFullPathName(), second.getFullPathName() });
    ASSERT_EQ (loaded.irs.size(), 2u);
    processor->setUserIRBank (std::move (loaded.irs));
    // Slot 2 picks bank entry 2, and the getters below show slot 1 stays at 0, meaning not in use.
    processor->selectUserIR (2, 2);
    setValue (Param::cab2Index, 9.0f);

    // The names are the file names without their extension.
    EXPECT_EQ (processor->getUserIRNames(), juce::StringArray ("Room A", "Room B"));
    const auto bytes = saveState (*processor);

    // A new instance finds both files and the selection again.
    std::unique_ptr<QorvaneAudioProcessor> other (static_cast<QorvaneAudioProcessor*> (createPluginFilter()));
    other->setStateInformation (bytes.getData(), (int) bytes.getSize());
    EXPECT_EQ (other->getUserIRPaths(), juce::StringArray (first.getFullPathName(), second.getFullPathName()));
    EXPECT_EQ (other->getUserIRIndex (2), 2);
    EXPECT_EQ (other->getUserIRIndex (1), 0);
    EXPECT_FLOAT_EQ (other->getValueTreeState().getRawParameterValue ("cab2Index")->load(), 9.0f);
    // A restore that found every file saves back exactly the same bytes.
    EXPECT_EQ (saveState (*other), bytes);

    // With the selected file gone, that slot falls back to the first factory cabinet.
    second.deleteFile();
    std::unique_ptr<QorvaneAudioProcessor> third (static_cast<QorvaneAudioProcessor*> (createPluginFilter()));
    third->setStateInformation (bytes.getData(), (int) bytes.getSize());
    // The missing file drops out of the bank, the slot that chose it goes to 0, and its cabinet
    // index falls back to 1.
    EXPECT_EQ (third->getUserIRPaths(), juce::StringArray (first.getFullPathName()));
    EXPECT_EQ (third->getUserIRIndex (2), 0);
    EXPECT_FLOAT_EQ (third->getValueTreeState().getRawParameterValue ("cab2Index")->load(), 1.0f);

    // Choosing another response makes the preset modified.
    processor->markPresetClean ("User/Mine");
    // Switching slot 1 onto a user response after marking clean is enough to set the modified
    // flag.
    processor->selectUserIR (1, 1);
    processor->updateModifiedFlag();
    EXPECT_TRUE (processor->presetModified.load());
}

//==============================================================================
// A state can name any number of files, and the same file again and again. The
// restore loads each file once and keeps the whole bank within its bound.
class UserIRRestoreBoundTest : public ProcessorStateTest
{
protected:
    // About 2.3 MB on disk and 9.2 MB as samples: 768 kHz, 8 bits, mono, just under 3 s.
    static constexpr int largeFrames = 2296320;

    juce::File writeLargeResponse (const juce::File& file)
    {
        // As floats this buffer is 2,296,320 × 4 = 9,185,280 bytes, which is the size each loaded
        // copy counts toward the bound.
        juce::AudioBuffer<float> ir (1, largeFrames);
        ir.clear();

        // An impulse every 997 samples keeps the file from being silent.
        for (int i = 0; i < largeFrames; i += 997)
            ir.setSample (0, i, 0.5f);

        juce::WavAudioFormat wav;
        // The writer takes the stream when it is created. When creation fails the stream is still
        // this function's to delete.
        auto* stream = file.createOutputStream().release();
        // At 768,000 Hz, one channel and 8 bits, the file stays near a quarter of its size as
        // floats.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream, 768000.0, 1, 8, {}, 0));

        if (writer == nullptr)
            delete stream;
        else
            writer->writeFromAudioSampleBuffer (ir, 0, largeFrames);

        return file;
    }

    // Builds a state with cab2Index at 9 and both slots using user responses at the given indexes,
    // with empty single paths and one ir child for each listed path, in order.
    static juce::MemoryBlock stateListing (const juce::StringArray& paths, int cab1UserIndex, int cab2UserIndex)
    {
        juce::XmlElement root ("QorvaneParameters");
        root.createNewChildElement ("PARAM")->setAttribute ("id", "cab2Index");
        root.getChildByName ("PARAM")->setAttribute ("value", 9);
        auto* element = root.createNewChildElement ("vyrQORVANEUserIRState");
        element->setAttribute ("cab1UseUser", "1");
        element->setAttribute ("cab1UserIndex", cab1UserIndex);
        element->setAttribute ("cab1UserPath", "");
        element->setAttribute ("cab2UseUser", "1");
        element->setAttribute ("cab2UserIndex", cab2UserIndex);
        element->setAttribute ("cab2UserPath", "");

        for (const auto& path : paths)
            element->createNewChildElement ("ir")->setAttribute ("path", path);

        juce::MemoryBlock bytes;
        juce::AudioProcessor::copyXmlToBinary (root, bytes);
        return bytes;
    }
};

TEST_F (UserIRRestoreBoundTest, AFileListedManyTimesIsLoadedOnce)
{
    const auto folder = home->getFile().getChildFile ("irs");
    folder.createDirectory();
    const auto file = writeLargeResponse (folder.getChildFile ("Hall.wav"));
    ASSERT_GT (file.getSize(), 2000000);

    juce::StringArray paths;

    // 512 listings of the same file. Loading each one would come to about 512 × 9.2 MB of samples.
    for (int i = 0; i < 512; ++i)
        paths.add (file.getFullPathName());

    // Slot 1 held the last listing, slot 2 a listing past the end of the list.
    const auto bytes = stateListing (paths, 512, 513);
    // The state stays small even though each listing names a file over 2 MB.
    ASSERT_LT (bytes.getSize(), 60000u);
    processor->setStateInformation (bytes.getData(), (int) bytes.getSize());

    EXPECT_EQ (processor->getUserIRPaths(), juce::StringArray (file.getFullPathName()));
    // All listings collapse into one bank entry, so slot 1's index 512 becomes 1.
    EXPECT_EQ (processor->getUserIRIndex (1), 1) << "the saved index, remapped to the one entry";
    EXPECT_EQ (processor->getUserIRIndex (2), 0);
    // Slot 2's unusable index sends it back to the first factory cabinet, overriding the 9 in the
    // state.
    EXPECT_FLOAT_EQ (processor->getValueTreeState().getRawParameterValue ("cab2Index")->load(), 1.0f);
}

TEST_F (UserIRRestoreBoundTest, TheWholeBankStaysWithinItsBound)
{
    const auto folder = home->getFile().getChildFile ("irs");
    folder.createDirectory();
    const auto original = writeLargeResponse (folder.getChildFile ("Copy 0.wav"));
    juce::StringArray paths { original.getFullPathName() };

    // Forty distinct files, so loading each path only once cannot keep the total inside the bound.
    for (int i = 1; i < 40; ++i)
    {
        const auto copy = folder.getChildFile ("Copy " + juce::String (i) + ".wav");
        ASSERT_TRUE (original.copyFileTo (copy));
        paths.add (copy.getFullPathName());
    }

    const auto entryBytes = (juce::int64) largeFrames * (juce::int64) sizeof (float);
    // The number of whole copies that fit: the bound divided by 9,185,280 bytes, rounded down.
    const auto fitting = (int) (UserIRLimits::maxTotalSampleBytes / entryBytes);
    ASSERT_LT (fitting, paths.size()) << "the copies must be more than the bound holds";

    {
        const auto loaded = loadUserIRFiles (paths);
        juce::int64 total = 0;

        for (const auto& ir : loaded.irs)
            total += (juce::int64) ir.samples.getNumChannels() * ir.samples.getNumSamples() * (juce::int64) sizeof (float);

        EXPECT_LE (total, UserIRLimits::maxTotalSampleBytes);
        EXPECT_EQ ((int) loaded.irs.size(), fitting) << "every file that fits is loaded, in order";
        // The last file loaded sits at the same position as in the input, so none before it was
        // skipped.
        EXPECT_EQ (loaded.paths[fitting - 1], paths[fitting - 1]);
    }

    // Through the restore: slot 1 on a file that fits, slot 2 on one past the bound.
    const auto bytes = stateListing (paths, 3, 40);
    processor->setStateInformation (bytes.getData(), (int) bytes.getSize());

    EXPECT_EQ (processor->getUserIRPaths().size(), fitting);
    EXPECT_EQ (processor->getUserIRIndex (1), 3);
    EXPECT_EQ (processor->getUserIRIndex (2), 0);
    // The slot whose file was left out for the bound falls back to the first factory cabinet, just
    // like a missing file.
    EXPECT_FLOAT_EQ (processor->getValueTreeState().getRawParameterValue ("cab2Index")->load(), 1.0f);
}
