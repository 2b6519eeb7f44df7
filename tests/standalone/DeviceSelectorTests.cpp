// The device selector over made-up drivers, where a device can offer what a
// JACK server on the dummy driver does not: four outputs, five inputs, buffer
// sizes outside the standard list, one device for both directions.

#include "StandaloneTestSupport.h"

#include "standalone/StandaloneLooks.h"
#include "standalone/StyledAudioDeviceSelector.h"

namespace
{
    using namespace StandaloneTest;
    using namespace juce::qorvane_standalone;

    // Describes one made-up device; the drivers below build these with positional braces in field
    // order (name, inputs, outputs, bufferSizes, defaultBufferSize), so reordering the fields
    // silently changes every device they build.
    struct MadeUpDevice
    {
        juce::String name;
        int inputs = 2, outputs = 2;
        juce::Array<int> bufferSizes { 64, 128, 256 };
        int defaultBufferSize = 128;
        bool busy = false;   // another program holds it: it will not open
    };

    // Builds names numbered from 1, so "In" with count 5 gives "In 1" through "In 5", and toggle
    // index 3 carries "In 4"; a count of zero or less gives an empty list.
    juce::StringArray namesOf (const char* stem, int count)
    {
        juce::StringArray names;

        for (int i = 1; i <= count; ++i)
            names.add (juce::String (stem) + " " + juce::String (i));

        return names;
    }

    // Opens whatever channels it is asked for, within its own; runs no audio.
    class MadeUpAudioDevice : public juce::AudioIODevice
    {
    public:
        MadeUpAudioDevice (const MadeUpDevice& d, const juce::String& type) : AudioIODevice (d.name, type), device (d) {}
        ~MadeUpAudioDevice() override { close(); }

        juce::StringArray getOutputChannelNames() override     { return namesOf ("Out", device.outputs); }
        juce::StringArray getInputChannelNames() override      { return namesOf ("In", device.inputs); }
        juce::Array<double> getAvailableSampleRates() override { return { 44100.0, 48000.0 }; }
        juce::Array<int> getAvailableBufferSizes() override    { return device.bufferSizes; }
        int getDefaultBufferSize() override                    { return device.defaultBufferSize; }

        // A non-empty return string is the failure the manager reports, so a busy device fails
        // here before any state changes and stays closed.
        juce::String open (const juce::BigInteger& ins, const juce::BigInteger& outs, double rate, int size) override
        {
            if (device.busy)
                return "Device or resource busy";

            activeIns = ins;
            // Clears every requested channel bit from the device's own count upward, so a request
            // for 0b11 on a one-input device leaves 0b01 active; the 64 only needs to cover the
            // highest bit the tests ask for.
            activeIns.setRange (device.inputs, 64, false);
            activeOuts = outs;
            activeOuts.setRange (device.outputs, 64, false);
            // A rate of zero or less falls back to 48000 rather than being stored as it came.
            currentRate = rate > 0 ? rate : 48000.0;
            // A size the device does not offer is replaced by its default; "Odd Buffer" asked for
            // 512 runs at 96, which the buffer-size test relies on.
            currentSize = device.bufferSizes.contains (size) ? size : device.defaultBufferSize;
            opened = true;
            return {};
        }

        // Stopping first means a device closed or destroyed while running still tells its callback
        // it stopped.
        void close() override                  { stop(); opened = false; }
        bool isOpen() override                 { return opened; }
        // The callback hears audioDeviceAboutToStart before it is stored, and a null callback just
        // leaves the device not playing.
        void start (juce::AudioIODeviceCallback* cb) override { if (cb != nullptr) cb->audioDeviceAboutToStart (this); running = cb; }
        // std::exchange clears the stored callback before notifying, so a second stop or close
        // calls audioDeviceStopped no more than once per start.
        void stop() override                   { if (auto* cb = std::exchange (running, nullptr)) cb->audioDeviceStopped(); }
        bool isPlaying() override              { return running != nullptr; }
        juce::String getLastError() override   { return {}; }
        int getCurrentBufferSizeSamples() override { return currentSize; }
        double getCurrentSampleRate() override { return currentRate; }
        int getCurrentBitDepth() override      { return 32; }
        juce::BigInteger getActiveOutputChannels() const override { return activeOuts; }
        juce::BigInteger getActiveInputChannels() const override  { return activeIns; }
        int getOutputLatencyInSamples() override { return 0; }
        int getInputLatencyInSamples() override  { return 0; }

    private:
        MadeUpDevice device;
        juce::BigInteger activeIns, activeOuts;
        double currentRate = 48000.0;
        int currentSize = 0;
        bool opened = false;
        juce::AudioIODeviceCallback* running = nullptr;
    };

    // Offers the same device list for both directions; only hasSeparateInputsAndOutputs tells a
    // selector whether to treat input and output as separate choices.
    class MadeUpDriver : public juce::AudioIODeviceType
    {
    public:
        MadeUpDriver (const juce::String& name, bool separate, std::vector<MadeUpDevice> d)
            : AudioIODeviceType (name), separateInputsAndOutputs (separate), devices (std::move (d)) {}

        void scanForDevices() override {}

        // The direction flag is ignored, so input and output lists are identical.
        juce::StringArray getDeviceNames (bool) const override
        {
            juce::StringArray names;

            for (auto& d : devices)
                names.add (d.name);

            return names;
        }

        // Always points at the first listed device, whichever direction is asked.
        int getDefaultDeviceIndex (bool) const override { return 0; }
        int getIndexOfDevice (juce::AudioIODevice* d, bool asInput) const override
        {
            // Looks the open device up by name, so two devices sharing a name would resolve to the
            // first; a null device gives -1.
            return d == nullptr ? -1 : getDeviceNames (asInput).indexOf (d->getName());
        }

        bool hasSeparateInputsAndOutputs() const override { return separateInputsAndOutputs; }

        // The output name wins when both are given; an input-only request still finds its device,
        // and a name not in the list gives nullptr.
        juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String& inputName) override
        {
            const auto wanted = outputName.isNotEmpty() ? outputName : inputName;

            for (auto& d : devices)
                if (d.name == wanted)
                    return new MadeUpAudioDevice (d, getTypeName());

            return nullptr;
        }

    private:
        bool separateInputsAndOutputs;
        std::vector<MadeUpDevice> devices;
    };

    class MadeUpDeviceManager : public juce::AudioDeviceManager
    {
    public:
        // Driver order matters to the tests: the second driver must be "OneBox" for the one-device
        // test, and the first must have devices for the way back from "Nothing Plugged In".
        void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override
        {
            // Two inputs and four outputs, so a two-output limit in the selector has something to
            // cut off.
            MadeUpDevice fourOut { "Four Out", 2, 4 };
            // One input, two outputs, and buffer sizes 96 and 192 with 96 as default.
            MadeUpDevice oddBuffer { "Odd Buffer", 1, 2, { 96, 192 }, 96 };
            MadeUpDevice fiveIn { "Five In", 5, 2 };
            MadeUpDevice busy { "Busy", 2, 2 };
            // Set after construction because busy is the last field and the brace list above stops
            // at outputs.
            busy.busy = true;
            types.add (new MadeUpDriver ("Interfaces", true, { fourOut, oddBuffer, fiveIn, busy }));
            // Not separate, so one choice of device must set both input and output.
            types.add (new MadeUpDriver ("OneBox", false, { { "Box A", 2, 2 }, { "Box B", 2, 2 } }));
            types.add (new MadeUpDriver ("Nothing Plugged In", true, {}));
        }
    };

    class DeviceSelector : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // One input, two outputs, no saved state, and a fallback to a default device; an empty
            // string means it opened.
            ASSERT_EQ (manager.initialise (1, 2, nullptr, true), juce::String());
        }

        void openDevice (const juce::String& name)
        {
            auto setup = manager.getAudioDeviceSetup();
            // Both names are set so one device serves input and output; the true flag treats it as
            // the user's choice.
            setup.outputDeviceName = setup.inputDeviceName = name;
            ASSERT_EQ (manager.setAudioDeviceSetup (setup, true), juce::String());
        }

        // The selector is put on the desktop so its toggles get a peer, which clickToggle needs to
        // inject mouse events.
        StyledAudioDeviceSelector& makeSelector (int maxOutputs = 2)
        {
            selector = std::make_unique<StyledAudioDeviceSelector> (manager, 1, maxOutputs, look, &settings);
            selector->setSize (612, 496);
            selector->addToDesktop (juce::ComponentPeer::windowIsTemporary);
            selector->setVisible (true);
            pumpUntil ([this] { return selector->isShowing(); }, 30000);
            return *selector;
        }

        // A user's click on a channel toggle, through the window's peer.
        void clickToggle (StyledAudioDeviceSelector::ChannelGridContent& grid, int index)
        {
            // The point (12, 12) lies inside the toggle and is turned into the peer's coordinates,
            // so the event travels the same hit-testing path as a real click.
            auto& toggle = *grid.getToggle (index);
            auto* peer = toggle.getPeer();
            ASSERT_NE (peer, nullptr);
            const auto at = peer->globalToLocal (toggle.localPointToGlobal (juce::Point<float> (12.0f, 12.0f)));

            // Move with no buttons, press with the left button, then release: the sequence a
            // component sees for a single click.
            for (auto mods : { juce::ModifierKeys(), juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), juce::ModifierKeys() })
            {
                // Each event's time moves forward 300, so the three events carry strictly
                // increasing timestamps.
                clock += 300;
                // Kept in step with the event so code that reads the current modifiers sees the
                // same button state.
                juce::ModifierKeys::currentModifiers = mods;
                peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods,
                                        juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, clock);
            }

            pumpFor (20);
        }

        // An error box still present here means a device failed to open where the test did not
        // expect it; the busy-device test deletes its box before reaching this point.
        void TearDown() override
        {
            if (selector != nullptr)
                EXPECT_EQ (selector->getErrorBox(), nullptr) << "no device error was expected";

            // The selector goes before the device is closed, so it never sees a closed device
            // while it still exists.
            selector.reset();
            manager.closeAudioDevice();
        }

        // Start time for the synthetic mouse events; clickToggle advances it per event.
        juce::int64 clock = juce::Time::currentTimeMillis();

        juce::PropertySet settings;
        MadeUpDeviceManager manager;
        SettingsLookAndFeel look;
        // Declared after manager, settings and look, so on destruction it is destroyed before the
        // objects it was built from.
        std::unique_ptr<StyledAudioDeviceSelector> selector;
    };

    // The active outputs as a bit mask: 0b1010 means the second and fourth outputs (indexes 1 and
    // 3) are on.
    int outputsOn (juce::AudioDeviceManager& m) { return m.getAudioDeviceSetup().outputChannels.toInteger(); }
}

TEST_F (DeviceSelector, OutputsStopAtTheCardsLimitAndTheLastOneStaysOn)
{
    openDevice ("Four Out");
    auto& s = makeSelector (2);
    ASSERT_EQ (s.getOutputGrid().getNumToggles(), 4);
    // The limit of two comes from makeSelector (2); all four outputs still get toggles.
    EXPECT_EQ (outputsOn (manager), 0b0011) << "the policy leaves the two lowest outputs on";

    struct Step { int click; int expected; const char* why; };
    // Traced in order: with 0b0011 on, clicking index 2 would make three and is refused; clicking
    // 0 leaves 0b0010; clicking 1, the only one left, is refused; clicking 3 adds a second, giving
    // 0b1010.
    const Step steps[] = {
        { 2, 0b0011, "a third output while two are on changes nothing" },
        { 0, 0b0010, "one of two switches off" },
        { 1, 0b0010, "the only output stays on" },
        { 3, 0b1010, "a second one may join" },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.why);
        clickToggle (s.getOutputGrid(), step.click);
        EXPECT_EQ (outputsOn (manager), step.expected);

        // Each toggle's state must match bit i of the mask, so the screen and the manager agree
        // after every click.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (s.getOutputGrid().getToggle (i)->getToggleState(), ((step.expected >> i) & 1) != 0) << "toggle " << i;
    }
}

TEST_F (DeviceSelector, BufferSizesOutsideTheStandardListShowTheCurrentOne)
{
    openDevice ("Odd Buffer");
    auto& s = makeSelector();

    EXPECT_EQ (manager.getCurrentAudioDevice()->getCurrentBufferSizeSamples(), 96) << "an offered size stays";
    // Neither 96 nor 192 comes up in the list, so the box holds no items and selects none, naming
    // the running size in its placeholder text.
    EXPECT_EQ (s.getBufferSizeBox().getNumItems(), 0);
    EXPECT_EQ (s.getBufferSizeBox().getSelectedId(), 0);
    EXPECT_EQ (s.getBufferSizeBox().getTextWhenNothingSelected(), "Current driver buffer: 96 samples");
    EXPECT_TRUE (s.getDriverSummary().endsWith ("(current size not listed)")) << s.getDriverSummary();

    openDevice ("Four Out");
    s.refresh();
    // "Four Out" offers 64, 128 and 256 and runs at its default of 128.
    EXPECT_EQ (s.getBufferSizeBox().getNumItems(), 3);
    EXPECT_EQ (s.getBufferSizeBox().getText(), "128 samples");
    EXPECT_FALSE (s.getDriverSummary().contains ("not listed"));
}

TEST_F (DeviceSelector, FiveInputsMakeThreeRowsAndAClickChoosesAndRemembersOne)
{
    openDevice ("Five In");
    auto& s = makeSelector();
    auto& grid = s.getInputGrid();

    ASSERT_EQ (grid.getNumToggles(), 5);
    // Toggles are 24 high with two per row; rows start at 0, 30 and 60, so the fifth toggle opens
    // a third row and the height is 60 + 24 = 84.
    EXPECT_EQ (grid.getHeight(), 84);
    EXPECT_EQ (grid.getToggle (1)->getBounds(), juce::Rectangle<int> (201, 0, 144, 24));
    EXPECT_EQ (grid.getToggle (4)->getBounds(), juce::Rectangle<int> (0, 60, 144, 24));
    EXPECT_EQ (grid.getToggle (3)->getButtonText(), "In 4");

    clickToggle (grid, 3);
    // With one input allowed, the click leaves only channel index 3 on.
    EXPECT_EQ (manager.getAudioDeviceSetup().inputChannels.toInteger(), 0b1000);
    // The chosen input is remembered by its name, not its index.
    EXPECT_EQ (settings.getValue (getLastInputKey (manager, &settings)), "In 4");

    // Fewer channels on another device: the grid shrinks, no toggle is left over.
    openDevice ("Odd Buffer");
    s.refresh();
    // "Odd Buffer" has one input, so one toggle in one 24-high row.
    EXPECT_EQ (grid.getNumToggles(), 1);
    EXPECT_EQ (grid.getHeight(), 24);
}

TEST_F (DeviceSelector, OneDeviceDriversFollowTheInputChoiceWithTheOutput)
{
    auto& s = makeSelector();
    // Falls back to id 1 when only one driver is listed; the assertion below then fails and shows
    // that the order was wrong.
    s.getDriverTypeBox().setSelectedId (s.getDriverTypeBox().getNumItems() > 1 ? 2 : 1, juce::sendNotificationSync);

    ASSERT_EQ (manager.getCurrentAudioDeviceType(), "OneBox");
    EXPECT_EQ (settings.getValue (SettingsKeys::preferredDriverType), "OneBox") << "the user's driver choice is kept";

    auto& inputBox = s.getInputDeviceBox();
    // The last item is "Box B"; on a driver without separate inputs and outputs, picking the input
    // must move the output too.
    inputBox.setSelectedItemIndex (inputBox.getNumItems() - 1, juce::sendNotificationSync);

    const auto setup = manager.getAudioDeviceSetup();
    EXPECT_EQ (setup.inputDeviceName, "Box B");
    EXPECT_EQ (setup.outputDeviceName, "Box B");
    EXPECT_EQ (s.getOutputDeviceBox().getText(), "Box B");
}

TEST_F (DeviceSelector, RatesAreListedAndAChoiceReachesTheDevice)
{
    openDevice ("Four Out");
    auto& s = makeSelector();
    auto& rates = s.getSampleRateBox();

    ASSERT_EQ (rates.getNumItems(), 2);
    EXPECT_EQ (rates.getItemText (0), "44100 Hz");
    // The item ids are the rates in Hz, so id 44100 is 44100 Hz.
    rates.setSelectedId (44100, juce::sendNotificationSync);
    EXPECT_EQ (manager.getCurrentAudioDevice()->getCurrentSampleRate(), 44100.0);
    EXPECT_EQ (rates.getText(), "44100 Hz");

    // Buffer sizes also use their sample counts as ids.
    s.getBufferSizeBox().setSelectedId (256, juce::sendNotificationSync);
    EXPECT_EQ (manager.getCurrentAudioDevice()->getCurrentBufferSizeSamples(), 256);
}

TEST_F (DeviceSelector, ADeviceThatWillNotOpenIsReportedAndTheControlsFollow)
{
    openDevice ("Four Out");
    auto& s = makeSelector();
    auto& outputs = s.getOutputDeviceBox();

    // Found by its text, so the test does not depend on where "Busy" sits in the list.
    const int busyIndex = [&] { for (int i = 0; i < outputs.getNumItems(); ++i) if (outputs.getItemText (i) == "Busy") return i; return -1; }();
    ASSERT_GE (busyIndex, 0);
    outputs.setSelectedItemIndex (busyIndex, juce::sendNotificationSync);

    auto* box = dynamic_cast<juce::AlertWindow*> (s.getErrorBox());
    ASSERT_NE (box, nullptr) << "the failure was not shown";
    EXPECT_EQ (box->getName(), "Error when trying to open audio device!");

    // The controls show what the manager reports after the failure, whatever
    // the policy fell back to.
    auto* device = manager.getCurrentAudioDevice();
    const bool open = device != nullptr && device->isOpen();
    // Whether the manager ends up with a device open or none, every control is checked against
    // that state rather than against a device named in advance.
    EXPECT_EQ (outputs.getText(), open ? device->getName() : juce::String());
    EXPECT_EQ (s.getSampleRateBox().isEnabled(), open);
    EXPECT_EQ (s.getTestButton().isEnabled(), open);
    EXPECT_EQ (s.getOutputViewport().isVisible(), open);

    // The test owns the box once it has checked it.
    delete box;
}

TEST_F (DeviceSelector, ADriverWithoutDevicesLeavesOnlyTheDriverChoice)
{
    openDevice ("Four Out");
    auto& s = makeSelector();
    auto& drivers = s.getDriverTypeBox();

    const int emptyIndex = [&] { for (int i = 0; i < drivers.getNumItems(); ++i) if (drivers.getItemText (i) == "Nothing Plugged In") return i; return -1; }();
    ASSERT_GE (emptyIndex, 0);
    drivers.setSelectedItemIndex (emptyIndex, juce::sendNotificationSync);

    ASSERT_EQ (manager.getCurrentAudioDeviceType(), "Nothing Plugged In");
    // No device can be created for an empty list, so the manager holds none.
    EXPECT_EQ (manager.getCurrentAudioDevice(), nullptr);

    struct Box { juce::ComboBox& box; const char* name; const char* placeholder; };
    // Every device-dependent box must be empty, disabled and showing its placeholder.
    const Box boxes[] = {
        { s.getOutputDeviceBox(), "output",      "No device" },
        { s.getInputDeviceBox(),  "input",       "No device" },
        { s.getSampleRateBox(),   "sample rate", "No sample rates" },
        { s.getBufferSizeBox(),   "buffer size", "No buffer sizes" },
    };

    for (const auto& b : boxes)
    {
        SCOPED_TRACE (b.name);
        EXPECT_EQ (b.box.getNumItems(), 0);
        EXPECT_EQ (b.box.getTextWhenNothingSelected(), b.placeholder);
        EXPECT_FALSE (b.box.isEnabled());
    }

    EXPECT_FALSE (s.getTestButton().isEnabled());
    EXPECT_FALSE (s.getOutputViewport().isVisible());
    EXPECT_FALSE (s.getInputViewport().isVisible());
    EXPECT_TRUE (drivers.isEnabled()) << "the way back to a driver with devices stays open";
    EXPECT_EQ (drivers.getText(), "Nothing Plugged In");

    // And back: the controls return with the devices.
    drivers.setSelectedItemIndex (0, juce::sendNotificationSync);
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    EXPECT_TRUE (s.getOutputDeviceBox().isEnabled());
    EXPECT_TRUE (s.getSampleRateBox().isEnabled());
    EXPECT_TRUE (s.getOutputViewport().isVisible());
}
