// The audio set-up policy against drivers made up for the purpose: what it
// picks for the buffer, the outputs and the one input, and where it remembers
// the input.

#include "FakeAudioDevice.h"
#include "StandaloneTestSupport.h"

using namespace StandaloneTest;
namespace qs = juce::qorvane_standalone;

namespace
{
    // Names channels "<stem> 1" up to "<stem> count", numbering from 1, so input index i is called
    // "In i+1". The input tests rely on this when they turn an expected index into a name. A count
    // of zero gives an empty list.
    juce::StringArray channelNames (const char* stem, int count)
    {
        juce::StringArray names;

        for (int i = 1; i <= count; ++i)
            names.add (juce::String (stem) + " " + juce::String (i));

        return names;
    }

    // A spec with only the name and channel names set; buffer sizes and the rest keep
    // FakeDeviceSpec's defaults unless a test overrides them.
    FakeDeviceSpec device (const juce::String& name, int numIns, int numOuts)
    {
        FakeDeviceSpec spec;
        spec.name = name;
        spec.inputs = channelNames ("In", numIns);
        spec.outputs = channelNames ("Out", numOuts);
        return spec;
    }

    // Turns a channel bit mask, lowest bit first, into the BigInteger form used by
    // AudioDeviceSetup and the active-channel queries; 0b101 means channels 0 and 2.
    juce::BigInteger bits (int mask)
    {
        juce::BigInteger result;
        result = mask;
        return result;
    }

    // Opens the first device of the manager's first driver with the given
    // channels, as a stored set-up or a user's change would.
    void openWith (juce::AudioDeviceManager& manager, int inputMask, int outputMask)
    {
        // Uses ASSERT, so a failure only returns from this function. The tests that must stop then
        // wrap the call in ASSERT_NO_FATAL_FAILURE. initialise asks for 1 input and 2 outputs and
        // may fall back to a default device.
        ASSERT_EQ (manager.initialise (1, 2, nullptr, true), juce::String());
        auto setup = manager.getAudioDeviceSetup();
        // Default channel selection is switched off so the masks are used exactly. The last check
        // confirms the device really opened with the requested inputs.
        setup.useDefaultInputChannels = false;
        setup.useDefaultOutputChannels = false;
        setup.inputChannels = bits (inputMask);
        setup.outputChannels = bits (outputMask);
        ASSERT_EQ (manager.setAudioDeviceSetup (setup, true), juce::String());
        ASSERT_EQ (manager.getCurrentAudioDevice()->getActiveInputChannels(), bits (inputMask));
    }

    // JUCE's 64-bit string hash, written out: h = h * 101 + code point.
    juce::String expectedKey (const juce::String& text)
    {
        // For "ab": 0 * 101 + 97 = 97, then 97 * 101 + 98 = 9895, which is written in hex after
        // the key prefix. The arithmetic wraps modulo 2^64, as unsigned overflow does in C++.
        juce::uint64 hash = 0;

        for (auto p = text.getCharPointer(); ! p.isEmpty();)
            hash = hash * 101 + (juce::uint64) p.getAndAdvance();

        return "qorvaneStandaloneLastInput_" + juce::String::toHexString (hash);
    }
}

// Gives every test a PropertiesFile named policy inside a temporary home folder, so remembered
// inputs and stored drivers start empty for each test. Within a test, all cases share the file,
// which is why some cases clear keys first.
class AudioSetupPolicy : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "policy";
        options.folderName = home.getFolder().getFullPathName();
        settings = std::make_unique<juce::PropertiesFile> (options);
    }

    ScopedTemporaryHome home;
    std::unique_ptr<juce::PropertiesFile> settings;
};

// The device opens at its default size, so deviceDefault is the running size. That size is kept
// when offered, even a non-standard 96. When it is not offered, 128 is taken if available; without
// 128, these cases expect 64 out of 64, 256 and 512.
TEST_F (AudioSetupPolicy, BufferSizeKeepsWhatRunsWhenOfferedElseAStandardSize)
{
    struct Case { const char* name; juce::Array<int> offered; int deviceDefault; int expected; };
    const Case cases[] = {
        { "running size offered",                 { 64, 128, 256, 512 }, 512, 512 },
        { "only odd sizes, running one offered",  { 96, 192 },            96,  96  },
        { "running size not offered, 128 is",     { 64, 128, 256 },       100, 128 },
        { "running size not offered, 128 is not", { 64, 256, 512 },       100, 64  },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto spec = device ("Card", 2, 2);
        spec.bufferSizes = c.offered;
        spec.defaultBufferSize = c.deviceDefault;
        FakeDeviceManager manager ({ { "Fake", { spec } } });
        ASSERT_EQ (manager.initialise (1, 2, nullptr, true), juce::String());

        EXPECT_EQ (qs::applyPreferredAudioSetup (manager, settings.get(), 1, 2), juce::String());
        ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
        EXPECT_EQ (manager.getCurrentAudioDevice()->getCurrentBufferSizeSamples(), c.expected);
    }
}

// Traced: 0b1110 with a limit of two keeps the lowest two active bits, 1 and 2, giving 0b0110.
// With nothing active, the lowest two outputs are switched on, and a limit of 0 still leaves one
// output. Default output selection ends up off, so the explicit mask sticks.
TEST_F (AudioSetupPolicy, OutputsAreTheLowestActiveOnesUpToTheLimit)
{
    struct Case { const char* name; int numOutputs; int initialMask; int maxOuts; int expectedMask; };
    const Case cases[] = {
        { "four active, limit two",       4, 0b1111, 2, 0b0011 },
        { "three high active, limit two", 4, 0b1110, 2, 0b0110 },
        { "two high active, limit two",   4, 0b1100, 2, 0b1100 },
        { "none active",                  4, 0b0000, 2, 0b0011 },
        { "a single output",              1, 0b0001, 2, 0b0001 },
        { "limit below one counts as one", 4, 0b1111, 0, 0b0001 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FakeDeviceManager manager ({ { "Fake", { device ("Card", 2, c.numOutputs) } } });
        openWith (manager, 0b01, c.initialMask);

        EXPECT_EQ (qs::applyPreferredAudioSetup (manager, settings.get(), 1, c.maxOuts), juce::String());
        EXPECT_EQ (manager.getCurrentAudioDevice()->getActiveOutputChannels(), bits (c.expectedMask));
        EXPECT_FALSE (manager.getAudioDeviceSetup().useDefaultOutputChannels);
    }
}

// Exactly one input ends up on, and a single active input stays. With two active or none, a
// remembered name the device has wins, even when that channel was not active ("In 3" gives index
// 2). Otherwise index 0 is used. The pick is saved, so loading afterwards returns the chosen
// channel's name.
TEST_F (AudioSetupPolicy, ExactlyOneInputStaysOnAndIsRememberedPerDevice)
{
    struct Case { const char* name; int initialMask; const char* remembered; int expectedIndex; };
    const Case cases[] = {
        { "one active stays",               0b0100, "In 4", 2 },
        { "two active, remembered exists",  0b0011, "In 3", 2 },
        { "two active, remembered is gone", 0b0011, "In 9", 0 },
        { "none active, remembered exists", 0b0000, "In 4", 3 },
        { "none active, nothing remembered", 0b0000, "",    0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FakeDeviceManager manager ({ { "Fake", { device ("Card", 4, 2) } } });
        openWith (manager, c.initialMask, 0b11);

        // The settings file outlives each loop pass, so a case that remembers nothing removes
        // whatever the previous pass saved under this device's key.
        if (juce::String (c.remembered).isNotEmpty())
            qs::saveLastInputChannel (manager, settings.get(), c.remembered);
        else
            settings->removeValue (qs::getLastInputKey (manager, settings.get()));

        EXPECT_EQ (qs::applyPreferredAudioSetup (manager, settings.get(), 1, 2), juce::String());
        EXPECT_EQ (manager.getCurrentAudioDevice()->getActiveInputChannels(), bits (1 << c.expectedIndex));
        EXPECT_FALSE (manager.getAudioDeviceSetup().useDefaultInputChannels);
        EXPECT_EQ (qs::loadLastInputChannel (manager, settings.get()), "In " + juce::String (c.expectedIndex + 1));
    }
}

// Both drivers offer a device named Shared, so the key must depend on the driver too, hashing
// "driver|device" as expectedKey does.
TEST_F (AudioSetupPolicy, TheRememberedInputIsKeptPerDriverAndDevice)
{
    FakeDriverSpec first { "Fake A", { device ("Shared", 4, 2), device ("Other", 4, 2) } };
    FakeDriverSpec second { "Fake B", { device ("Shared", 4, 2) } };
    FakeDeviceManager manager ({ first, second });
    ASSERT_EQ (manager.initialise (1, 2, nullptr, true), juce::String());

    struct Case { const char* driver; const char* deviceName; const char* remembered; };
    const Case cases[] = {
        { "Fake A", "Shared", "In 2" },
        { "Fake A", "Other",  "In 3" },
        { "Fake B", "Shared", "In 4" },
    };

    juce::StringArray keys;

    for (const auto& c : cases)
    {
        manager.setCurrentAudioDeviceType (c.driver, true);
        auto setup = manager.getAudioDeviceSetup();
        setup.inputDeviceName = setup.outputDeviceName = c.deviceName;
        ASSERT_EQ (manager.setAudioDeviceSetup (setup, true), juce::String());

        // Each driver and device pair must produce its own key, and one remembered input is stored
        // under each.
        const auto key = qs::getLastInputKey (manager, settings.get());
        EXPECT_EQ (key, expectedKey (juce::String (c.driver) + "|" + c.deviceName));
        keys.addIfNotAlreadyThere (key);
        qs::saveLastInputChannel (manager, settings.get(), c.remembered);
    }

    EXPECT_EQ (keys.size(), 3) << "one key for each driver and device";

    // Back on each, with two inputs open, the policy picks that one's own.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.driver) + " " + c.deviceName);
        manager.setCurrentAudioDeviceType (c.driver, true);
        auto setup = manager.getAudioDeviceSetup();
        setup.inputDeviceName = setup.outputDeviceName = c.deviceName;
        setup.useDefaultInputChannels = false;
        // Inputs 1 and 4 are opened together, so the policy has to choose, and it must take the
        // name stored for this driver and device. For the two Fake A devices, the remembered input
        // is not one of the two open.
        setup.inputChannels = bits (0b1001);
        ASSERT_EQ (manager.setAudioDeviceSetup (setup, true), juce::String());

        EXPECT_EQ (qs::applyPreferredAudioSetup (manager, settings.get(), 1, 2), juce::String());
        const auto names = manager.getCurrentAudioDevice()->getInputChannelNames();
        EXPECT_EQ (manager.getCurrentAudioDevice()->getActiveInputChannels(), bits (1 << names.indexOf (c.remembered)));
    }

    // Without a settings file there is nowhere to remember, and the key comes back empty.
    EXPECT_EQ (qs::getLastInputKey (manager, nullptr), juce::String()) << "no settings, no key";
}

TEST_F (AudioSetupPolicy, StoredDriverChoiceWinsWhileItIsInstalled)
{
    // An installed stored type is switched to and the stored audioSetup entry is removed. A type
    // that is gone, or an empty one, leaves Fake A current and the entry in place. Each case still
    // ends with exactly one input active.
    struct Case { const char* name; const char* stored; const char* expectedType; bool setupDropped; };
    const Case cases[] = {
        { "stored type installed",     "Fake B",   "Fake B", true  },
        { "stored type gone",          "Gone",     "Fake A", false },
        { "nothing stored",            "",         "Fake A", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FakeDeviceManager manager ({ { "Fake A", { device ("Card A", 2, 2) } }, { "Fake B", { device ("Card B", 2, 2) } } });
        ASSERT_EQ (manager.initialise (1, 2, nullptr, true), juce::String());
        settings->setValue ("qorvaneStandalonePreferredDriverType", c.stored);
        settings->setValue ("audioSetup", "<DEVICESETUP/>");

        EXPECT_EQ (qs::applyPreferredAudioSetup (manager, settings.get(), 1, 2), juce::String());
        EXPECT_EQ (manager.getCurrentAudioDeviceType(), c.expectedType);
        EXPECT_EQ (! settings->containsKey ("audioSetup"), c.setupDropped);
        ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
        EXPECT_EQ (manager.getCurrentAudioDevice()->getActiveInputChannels().countNumberOfSetBits(), 1);
    }
}

TEST_F (AudioSetupPolicy, OneDeviceDriverUsesTheOutputDeviceForInput)
{
    // The input is set to Both and the output to Second on the same driver. The policy makes the
    // input device follow the output, so both end as Second.
    FakeDriverSpec driver { "Fake Single", { device ("Both", 2, 2), device ("Second", 2, 2) }, false };
    FakeDeviceManager manager ({ driver });
    ASSERT_EQ (manager.initialise (1, 2, nullptr, true), juce::String());

    auto setup = manager.getAudioDeviceSetup();
    setup.outputDeviceName = "Second";
    setup.inputDeviceName = "Both";
    manager.setAudioDeviceSetup (setup, true);

    EXPECT_EQ (qs::applyPreferredAudioSetup (manager, settings.get(), 1, 2), juce::String());
    EXPECT_EQ (manager.getAudioDeviceSetup().inputDeviceName, manager.getAudioDeviceSetup().outputDeviceName);
    EXPECT_EQ (manager.getAudioDeviceSetup().outputDeviceName, "Second");
}

TEST_F (AudioSetupPolicy, AnOutputOnlyDeviceOpensWithoutInputsAndRemembersNone)
{
    FakeDeviceManager manager ({ { "Fake", { device ("Outs Only", 0, 4) } } });
    // initialise asks for no inputs, then the set-up requests default inputs and input bit 0,
    // which this device lacks. The policy must clear both, open outputs 0 and 1 of the four, and
    // write no remembered-input key.
    ASSERT_EQ (manager.initialise (0, 2, nullptr, true), juce::String());

    auto setup = manager.getAudioDeviceSetup();
    setup.useDefaultInputChannels = true;
    setup.inputChannels = bits (0b1);
    manager.setAudioDeviceSetup (setup, true);

    EXPECT_EQ (qs::applyPreferredAudioSetup (manager, settings.get(), 1, 2), juce::String());

    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    EXPECT_TRUE (manager.getCurrentAudioDevice()->getActiveInputChannels().isZero());
    EXPECT_EQ (manager.getCurrentAudioDevice()->getActiveOutputChannels(), bits (0b11));
    EXPECT_TRUE (manager.getAudioDeviceSetup().inputChannels.isZero());
    EXPECT_FALSE (manager.getAudioDeviceSetup().useDefaultInputChannels);

    for (auto& key : settings->getAllProperties().getAllKeys())
        EXPECT_FALSE (key.startsWith ("qorvaneStandaloneLastInput_")) << key;
}

TEST_F (AudioSetupPolicy, ResetForgetsTheStoredSetupDriverAndInputs)
{
    FakeDeviceManager manager ({ { "Fake A", { device ("Card", 4, 2) } }, { "Fake B", { device ("Card", 4, 2) } } });
    ASSERT_EQ (manager.initialise (1, 2, nullptr, true), juce::String());

    settings->setValue ("audioSetup", "<DEVICESETUP/>");
    settings->setValue ("qorvaneStandalonePreferredDriverType", "Fake B");
    // Two remembered-input keys with different suffixes: reset removes every key with that prefix,
    // not only the current device's.
    settings->setValue ("qorvaneStandaloneLastInput_abc", "In 2");
    settings->setValue ("qorvaneStandaloneLastInput_def", "In 3");
    settings->setValue ("recordingsFolderPath", "/somewhere");

    EXPECT_EQ (qs::resetAudioSettings (manager, settings.get(), 1, 2), juce::String());

    EXPECT_FALSE (settings->containsKey ("audioSetup"));
    EXPECT_FALSE (settings->containsKey ("qorvaneStandalonePreferredDriverType"));
    EXPECT_FALSE (settings->containsKey ("qorvaneStandaloneLastInput_abc"));
    EXPECT_FALSE (settings->containsKey ("qorvaneStandaloneLastInput_def"));
    EXPECT_EQ (settings->getValue ("recordingsFolderPath"), "/somewhere") << "only audio settings are reset";

    // The policy ran again: one input on, and it is remembered anew.
    EXPECT_EQ (manager.getCurrentAudioDevice()->getActiveInputChannels(), bits (0b0001));
    // The reset ran the policy afresh: with nothing remembered it took input index 0 and saved it
    // as In 1.
    EXPECT_EQ (qs::loadLastInputChannel (manager, settings.get()), "In 1");
}

namespace
{
    // A card its driver can lose, as a JACK device loses its server: it closes
    // by itself and from then on offers no channels, rates or sizes. A new
    // device for it, once the driver offers it again, is whole.
    class LosableCard : public FakeDevice
    {
    public:
        using FakeDevice::FakeDevice;

        // Closes through FakeDevice first, then marks the card lost; from then on every getter
        // below reports no channels, rates or sizes.
        void lose()
        {
            close();
            lost = true;
        }

        juce::StringArray getOutputChannelNames() override     { return lost ? juce::StringArray() : FakeDevice::getOutputChannelNames(); }
        juce::StringArray getInputChannelNames() override      { return lost ? juce::StringArray() : FakeDevice::getInputChannelNames(); }
        juce::Array<double> getAvailableSampleRates() override { return lost ? juce::Array<double>() : FakeDevice::getAvailableSampleRates(); }
        juce::Array<int> getAvailableBufferSizes() override    { return lost ? juce::Array<int>() : FakeDevice::getAvailableBufferSizes(); }
        int getCurrentBufferSizeSamples() override             { return lost ? 0 : FakeDevice::getCurrentBufferSizeSamples(); }

    private:
        // Starts false in each new LosableCard, so a device made after the loss reports its full
        // spec again.
        bool lost = false;
    };

    // Its driver lists the card while "listed" is set, as JACK lists the
    // clients of a server that runs, and counts the devices it makes.
    class LosableCardDriver : public FakeDeviceType
    {
    public:
        explicit LosableCardDriver (const FakeDriverSpec& driver) : FakeDeviceType (driver), card (driver.devices.front()) {}

        // While listed is false the driver offers no device names, for inputs or outputs.
        juce::StringArray getDeviceNames (bool wantInputNames) const override
        {
            return listed ? FakeDeviceType::getDeviceNames (wantInputNames) : juce::StringArray();
        }

        // Ignores the requested names and builds a card from the stored spec every time, even
        // while unlisted. devicesMade lets a test see whether anything asked for a new device.
        juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override
        {
            ++devicesMade;
            return new LosableCard (card, getTypeName());
        }

        bool listed = true;
        int devicesMade = 0;

    private:
        FakeDeviceSpec card;
    };

    class LosableCardManager : public juce::AudioDeviceManager
    {
    public:
        explicit LosableCardManager (const FakeDeviceSpec& cardIn) : card (cardIn) {}

        // The manager gets this one driver and none of the system's, so every device it opens is a
        // LosableCard.
        void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override
        {
            types.add (new LosableCardDriver ({ "Losable", { card } }));
        }

        LosableCardDriver& getDriver()
        {
            // Returns the only driver, cast back to its own type to reach listed and devicesMade.
            return *dynamic_cast<LosableCardDriver*> (getAvailableDeviceTypes().getFirst());
        }

    private:
        FakeDeviceSpec card;
    };
}

// The policy works on the open device only: a device that closed by itself is
// not taken for one without channels, and the set-up keeps the user's. RESET
// AUDIO opens it again; an open device it leaves as it is.
TEST_F (AudioSetupPolicy, ADeviceLostWithItsServerKeepsTheChannelsAndResetAudioOpensItAgain)
{
    LosableCardManager manager (device ("Card", 2, 4));
    // Input In 2 and outputs 1 and 2 of four are open before the card is lost.
    ASSERT_NO_FATAL_FAILURE (openWith (manager, 0b10, 0b0011));
    auto* card = dynamic_cast<LosableCard*> (manager.getCurrentAudioDevice());
    ASSERT_NE (card, nullptr);
    card->lose();

    // The settings panel opens: the policy runs over the closed device.
    EXPECT_EQ (qs::applyPreferredAudioSetup (manager, settings.get(), 1, 2), juce::String());
    // The closed card reports no channels, yet the set-up still holds 0b10 and 0b0011: the policy
    // did not rewrite it from the lost device.
    EXPECT_EQ (manager.getAudioDeviceSetup().inputChannels.toInteger(), 0b10);
    EXPECT_EQ (manager.getAudioDeviceSetup().outputChannels.toInteger(), 0b0011);

    auto& driver = manager.getDriver();
    const auto devicesBefore = driver.devicesMade;
    // Reset must build exactly one new device and open it with the kept channels. The remembered
    // input is the one that was active, In 2.
    EXPECT_EQ (qs::resetAudioSettings (manager, settings.get(), 1, 2), juce::String());
    auto* reopened = manager.getCurrentAudioDevice();
    ASSERT_NE (reopened, nullptr);
    ASSERT_TRUE (reopened->isOpen()) << "RESET AUDIO left the device closed";
    EXPECT_EQ (driver.devicesMade, devicesBefore + 1);
    EXPECT_EQ (reopened->getActiveOutputChannels().toInteger(), 0b0011);
    EXPECT_EQ (reopened->getActiveInputChannels().toInteger(), 0b10);
    EXPECT_EQ (qs::loadLastInputChannel (manager, settings.get()), "In 2");

    // The allocator may hand a freed device's address to the next: only the
    // driver's count tells a device kept from one made anew.
    EXPECT_EQ (qs::resetAudioSettings (manager, settings.get(), 1, 2), juce::String());
    EXPECT_EQ (driver.devicesMade, devicesBefore + 1) << "an open device was opened anew";
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    EXPECT_TRUE (manager.getCurrentAudioDevice()->isOpen());
}

// RESET AUDIO while the driver lists no device (JACK without its server):
// nothing is made, nothing is reported, and the set-up, as the program would
// store it, keeps the device and its channels, so that the device comes back
// as it was.
TEST_F (AudioSetupPolicy, ResetAudioWhileTheDriverListsNoDeviceKeepsTheSetUpForItsReturn)
{
    LosableCardManager manager (device ("Card", 2, 4));
    ASSERT_NO_FATAL_FAILURE (openWith (manager, 0b10, 0b0011));
    auto& driver = manager.getDriver();
    dynamic_cast<LosableCard&> (*manager.getCurrentAudioDevice()).lose();
    // The card is lost and its driver stops listing it.
    driver.listed = false;
    const auto devicesBefore = driver.devicesMade;

    // The settings panel opens over it, and the user presses RESET AUDIO.
    EXPECT_EQ (qs::applyPreferredAudioSetup (manager, settings.get(), 1, 2), juce::String());
    EXPECT_EQ (qs::resetAudioSettings (manager, settings.get(), 1, 2), juce::String()) << "RESET AUDIO reported an error";
    // Neither the policy nor reset asked the driver for a device it does not list.
    EXPECT_EQ (driver.devicesMade, devicesBefore) << "a device was made that its driver does not list";

    const auto setup = manager.getAudioDeviceSetup();
    EXPECT_EQ (setup.outputDeviceName, "Card");
    EXPECT_EQ (setup.inputDeviceName, "Card");
    EXPECT_EQ (setup.inputChannels.toInteger(), 0b10);
    EXPECT_EQ (setup.outputChannels.toInteger(), 0b0011);

    // createStateXml stores channel masks as base-2 text. So "10" is input In 2 and "11" is
    // outputs 1 and 2, which is what the next start would read.
    const auto stored = manager.createStateXml();
    ASSERT_NE (stored, nullptr);
    EXPECT_EQ (stored->getStringAttribute ("audioOutputDeviceName"), "Card");
    EXPECT_EQ (stored->getStringAttribute ("audioInputDeviceName"), "Card");
    EXPECT_EQ (stored->getStringAttribute ("audioDeviceInChans"), "10");
    EXPECT_EQ (stored->getStringAttribute ("audioDeviceOutChans"), "11");

    // Once the driver lists the card again, a single reset makes a single new device and opens it
    // as it was.
    driver.listed = true;
    EXPECT_EQ (qs::resetAudioSettings (manager, settings.get(), 1, 2), juce::String());
    auto* back = manager.getCurrentAudioDevice();
    ASSERT_NE (back, nullptr);
    ASSERT_TRUE (back->isOpen()) << "the device did not open on its return";
    EXPECT_EQ (driver.devicesMade, devicesBefore + 1);
    EXPECT_EQ (back->getName(), "Card");
    EXPECT_EQ (back->getActiveInputChannels().toInteger(), 0b10);
    EXPECT_EQ (back->getActiveOutputChannels().toInteger(), 0b0011);
}

// A stored set-up with no channels (what a server that offered no ports, or a
// hand, leaves) makes JUCE create the device without opening it. The program's
// start opens it with the outputs the policy switches on and the input
// remembered for it; a device its driver no longer lists is left closed.
TEST_F (AudioSetupPolicy, TheStartOpensADeviceAStoredSetUpWithNoChannelsLeftClosed)
{
    struct Case { const char* name; int numOutputs; const char* remembered; bool listed; int expectedIns, expectedOuts; };
    const Case cases[] = {
        { "nothing remembered",            4, "",     true,  0b01, 0b11 },
        { "an input remembered",           4, "In 2", true,  0b10, 0b11 },
        { "a remembered input now gone",   4, "In 7", true,  0b01, 0b11 },
        { "a single output",               1, "",     true,  0b01, 0b01 },
        { "the driver lists no device",    4, "",     false, 0,    0    },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Cases share the fixture's settings, so each starts from an empty file.
        settings->clear();
        LosableCardManager manager (device ("Card", 2, c.numOutputs));

        // A stored set-up for the Losable driver with both channel masks "0". As asserted below,
        // initialise creates the device from it but leaves it closed.
        juce::XmlElement stored ("DEVICESETUP");
        stored.setAttribute ("deviceType", "Losable");
        stored.setAttribute ("audioOutputDeviceName", "Card");
        stored.setAttribute ("audioInputDeviceName", "Card");
        stored.setAttribute ("audioDeviceBufferSize", 128);
        stored.setAttribute ("audioDeviceInChans", "0");
        stored.setAttribute ("audioDeviceOutChans", "0");
        ASSERT_EQ (manager.initialise (1, 2, &stored, true), juce::String());
        ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
        ASSERT_FALSE (manager.getCurrentAudioDevice()->isOpen()) << "JUCE opened a set-up with no channels";

        if (juce::String (c.remembered).isNotEmpty())
            qs::saveLastInputChannel (manager, settings.get(), c.remembered);

        auto& driver = manager.getDriver();
        driver.listed = c.listed;
        const auto devicesBefore = driver.devicesMade;

        // Traced for "an input remembered": In 2 exists on the two-input card, so the inputs are
        // 0b10 and the outputs 0b11 of four. "In 7" is not there, so input index 0 is used. With a
        // single output only 0b01 can open.
        EXPECT_EQ (qs::applyPreferredAudioSetupAtStart (manager, settings.get(), 1, 2), juce::String());
        auto* device = manager.getCurrentAudioDevice();
        ASSERT_NE (device, nullptr);

        if (! c.listed)
        {
            // Unlisted: nothing opens and no device is made, but the stored output device name
            // survives for the card's return.
            EXPECT_FALSE (device->isOpen());
            EXPECT_EQ (driver.devicesMade, devicesBefore);
            EXPECT_EQ (manager.getAudioDeviceSetup().outputDeviceName, "Card");
            continue;
        }

        ASSERT_TRUE (device->isOpen()) << "the start left the device closed";
        EXPECT_EQ (device->getActiveInputChannels().toInteger(), c.expectedIns);
        EXPECT_EQ (device->getActiveOutputChannels().toInteger(), c.expectedOuts);
        EXPECT_EQ (qs::loadLastInputChannel (manager, settings.get()), c.expectedIns == 0b10 ? "In 2" : "In 1");

        const auto kept = manager.createStateXml();
        ASSERT_NE (kept, nullptr);
        // The kept mask as base-2 text, such as "11" for 0b11 or "1" for 0b01, so the stored
        // set-up no longer holds the "0" it started from.
        EXPECT_EQ (kept->getStringAttribute ("audioDeviceOutChans"), juce::BigInteger (c.expectedOuts).toString (2))
            << "the next start would find no channels again";
    }
}

// Traced: 2048, 96, 128, 128, 32, 100 gives 32, 128, 2048, so 96 and 100 are dropped, the second
// 128 is dropped and the rest are sorted. 8 and 4096 are dropped too, and a list of only
// non-standard sizes gives an empty result.
TEST (StandardBufferSizes, OnlyTheStandardOnesAscendingAndOnce)
{
    struct Case { juce::Array<int> offered; juce::Array<int> expected; };
    const Case cases[] = {
        { { 2048, 96, 128, 128, 32, 100 }, { 32, 128, 2048 } },
        { { 96, 192 },                     {} },
        { { 8, 16, 4096 },                 { 16 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (qs::getStandardBufferSizes (c.offered), c.expected);
}

TEST (StandaloneSettingsFile, LivesUnderTheUsersConfigFolderAndIsLocked)
{
    ScopedTemporaryHome home;
    const auto options = qs::getStandaloneSettingsOptions();

    // The expected path sits under the temporary home's folder, so the location follows the home
    // folder in effect when it is asked for.
    EXPECT_EQ (qs::getStandaloneSettingsFile(), home.getFolder().getChildFile (".config/QORVANE/QORVANE.settings"));
    EXPECT_NE (options.processLock, nullptr);
    EXPECT_EQ (options.millisecondsBeforeSaving, -1) << "JUCE's unchecked timed save must stay off: the program's saver writes the file";
    EXPECT_EQ (options.storageFormat, juce::PropertiesFile::storeAsXML);

    // A real save through these options, so the folder and file must be creatable and the XML must
    // contain the key just written.
    juce::PropertiesFile file (options);
    file.setValue ("windowX", 12);
    ASSERT_TRUE (file.save());
    EXPECT_TRUE (qs::getStandaloneSettingsFile().existsAsFile());
    EXPECT_TRUE (qs::getStandaloneSettingsFile().loadFileAsString().contains ("windowX"));
}
