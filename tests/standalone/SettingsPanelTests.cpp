// The audio settings panel inside the real standalone window, on a private
// JACK server: the ways it opens and closes, its footer, and the device
// selector showing what the server offers. Mouse and key events go through the
// window's peer, as a user's would.

#include "FakeAudioDevice.h"
#include "StandaloneTestSupport.h"

#include "editor/QorvaneAudioProcessorEditor.h"
#include "standalone/StandaloneContent.h"
#include "standalone/StandalonePalette.h"
#include "standalone/StandaloneSettingsPanel.h"
#include "standalone/VyrStandaloneWindow.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace
{
    using namespace StandaloneTest;
    using namespace juce::qorvane_standalone;

    juce::int64 eventTime = 0;

    void sendMouse (juce::Component& target, juce::Point<int> local, juce::ModifierKeys mods, int gapMs)
    {
        auto* peer = target.getPeer();
        ASSERT_NE (peer, nullptr);

        if (eventTime == 0)
            eventTime = juce::Time::currentTimeMillis();

        eventTime += gapMs;
        const auto inPeer = peer->globalToLocal (target.localPointToGlobal (local.toFloat()));
        juce::ModifierKeys::currentModifiers = mods;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inPeer, mods,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, eventTime);
    }

    // A click at a point of the component, delivered through its window.
    void click (juce::Component& c, juce::Point<int> local)
    {
        sendMouse (c, local, {}, 600);
        sendMouse (c, local, juce::ModifierKeys::leftButtonModifier, 1);
        sendMouse (c, local, {}, 10);
        pumpFor (30);
    }

    void clickCentre (juce::Component& c)
    {
        click (c, c.getLocalBounds().getCentre());
    }

    class SettingsPanel : public HolderOnJack
    {
    protected:
        void SetUp() override
        {
            HolderOnJack::SetUp();
            ASSERT_NO_FATAL_FAILURE (startHolder());

            settingsFile->setValue (SettingsKeys::recordingsFolderPrompted, true);
            window = std::make_unique<VyrStandaloneWindow> ("QORVANE", juce::Colours::black, std::move (holder));
            window->setVisible (true);
            ASSERT_TRUE (pumpUntil ([this] { return window->isShowing() && window->getPeer() != nullptr; }, 30000));
            pumpFor (100);
            content = window->getContent();
            ASSERT_NE (content, nullptr);
        }

        void TearDown() override
        {
            window.reset();
            HolderOnJack::TearDown();
        }

        VyrStandalonePluginHolder& theHolder() const { return window->getPluginHolder(); }
        StandaloneSettingsHost* host() const         { return content->getSettingsHost(); }
        StandaloneSettingsComponent& card() const    { return host()->getCard(); }
        StyledAudioDeviceSelector& selector() const  { return card().getSelector(); }

        void openWithSettingsButton()
        {
            clickCentre (content->getBanner().getSettingsButton());
            ASSERT_NE (host(), nullptr) << "SETTINGS did not open the panel";
        }

        bool pressEscape()
        {
            return window->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
        }

        std::unique_ptr<VyrStandaloneWindow> window;
        StandaloneContent* content = nullptr;
    };

    juce::StringArray itemsOf (juce::ComboBox& box)
    {
        juce::StringArray items;

        for (int i = 0; i < box.getNumItems(); ++i)
            items.add (box.getItemText (i));

        return items;
    }
}

TEST_F (SettingsPanel, OpensFromTheBannerAndClosesByCloseEscapeOrTheBackdrop)
{
    enum class Way { closeButton, escape, backdrop };
    struct Case { const char* name; Way way; };
    const Case cases[] = { { "CLOSE", Way::closeButton }, { "Escape", Way::escape }, { "backdrop", Way::backdrop } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_NO_FATAL_FAILURE (openWithSettingsButton());

        // Over the whole content, the card centred in it.
        EXPECT_EQ (host()->getBounds(), content->getLocalBounds());
        EXPECT_EQ (card().getBounds(), juce::Rectangle<int> ((992 - 644) / 2, (769 - 608) / 2, 644, 608));

        // Opening again brings the same panel forward.
        auto* first = host();
        content->showAudioSettings();
        EXPECT_EQ (host(), first);

        // A click on the card's own empty area closes nothing.
        click (card(), { 320, 30 });
        ASSERT_NE (host(), nullptr);

        switch (c.way)
        {
            case Way::closeButton: clickCentre (card().getCloseButton()); break;
            case Way::escape:      content->getSettingsHost()->grabKeyboardFocus(); EXPECT_TRUE (pressEscape()); break;
            case Way::backdrop:    click (*host(), { 40, 300 }); break;
        }

        EXPECT_EQ (host(), nullptr);
    }
}

TEST_F (SettingsPanel, HeaderFooterAndBackdropSitWhereTheUserExpectsThem)
{
    ASSERT_NO_FATAL_FAILURE (openWithSettingsButton());
    auto& c = card();

    juce::Label* brand = nullptr;
    juce::Label* title = nullptr;

    for (auto* child : c.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            (label->getText() == "vyrnox  |" ? brand : title) = label;

    ASSERT_NE (brand, nullptr);
    ASSERT_NE (title, nullptr);
    EXPECT_EQ (title->getText(), "Audio Settings");
    EXPECT_EQ (brand->getBounds().getPosition(), juce::Point<int> (16, 8));
    EXPECT_EQ (brand->getHeight(), 32);
    EXPECT_GT (brand->getWidth(), 40) << "the brand is as wide as its text";
    EXPECT_EQ (title->getBounds(), juce::Rectangle<int> (brand->getRight(), 8, 612 - brand->getWidth(), 32));

    // The footer: mute at the left, CLOSE at the right, RESET AUDIO centred in the gap.
    struct Case { juce::TextButton& button; const char* text; juce::Rectangle<int> bounds; };
    const Case footer[] = {
        { c.getMuteButton(),  "MUTED",       { 16, 552, 110, 32 } },
        { c.getResetButton(), "RESET AUDIO", { 256, 552, 132, 32 } },
        { c.getCloseButton(), "CLOSE",       { 518, 552, 110, 32 } },
    };

    for (const auto& f : footer)
    {
        SCOPED_TRACE (f.text);
        EXPECT_EQ (f.button.getButtonText(), f.text);
        EXPECT_EQ (f.button.getBounds(), f.bounds);
        EXPECT_TRUE (f.button.isShowing());
    }

    // The backdrop darkens the banner by half.
    auto image = content->createComponentSnapshot (content->getLocalBounds());
    const auto expected = StandalonePalette::background.overlaidWith (juce::Colours::black.withAlpha ((juce::uint8) 128));
    const auto seen = image.getPixelAt (500, 4);   // above the banner's buttons and text
    EXPECT_NEAR (seen.getRed(), expected.getRed(), 2);
    EXPECT_NEAR (seen.getGreen(), expected.getGreen(), 2);
    EXPECT_NEAR (seen.getBlue(), expected.getBlue(), 2);
}

TEST_F (SettingsPanel, EscapeFromACardControlClosesAndOtherKeysPassBy)
{
    ASSERT_NO_FATAL_FAILURE (openWithSettingsButton());

    card().getResetButton().grabKeyboardFocus();
    EXPECT_FALSE (window->getPeer()->handleKeyPress (juce::KeyPress ('x'))) << "the panel takes no other key";
    ASSERT_NE (host(), nullptr);

    EXPECT_TRUE (pressEscape());
    EXPECT_EQ (host(), nullptr);
}

TEST_F (SettingsPanel, SelectorShowsTheServersOneRateAndBufferAtItsFixedSize)
{
    ASSERT_NO_FATAL_FAILURE (openWithSettingsButton());
    auto& s = selector();

    EXPECT_EQ (itemsOf (s.getSampleRateBox()), juce::StringArray ("48000 Hz"));
    EXPECT_EQ (s.getSampleRateBox().getText(), "48000 Hz");
    EXPECT_EQ (itemsOf (s.getBufferSizeBox()), juce::StringArray ("256 samples"));
    EXPECT_EQ (s.getBufferSizeBox().getText(), "256 samples");
    EXPECT_EQ (s.getDriverTypeBox().getText(), "JACK");
    EXPECT_TRUE (s.getTestButton().isEnabled());

    ASSERT_EQ (s.getOutputGrid().getNumToggles(), 2);
    EXPECT_TRUE (s.getOutputGrid().getToggle (0)->getToggleState());
    EXPECT_TRUE (s.getOutputGrid().getToggle (1)->getToggleState());

    int inputsOn = 0;

    for (int i = 0; i < s.getInputGrid().getNumToggles(); ++i)
        inputsOn += s.getInputGrid().getToggle (i)->getToggleState() ? 1 : 0;

    EXPECT_EQ (inputsOn, 1);

    EXPECT_EQ (s.getBounds(), juce::Rectangle<int> (16, 48, 612, 496));
    s.refresh();
    EXPECT_EQ (s.getBounds(), juce::Rectangle<int> (16, 48, 612, 496)) << "a refresh keeps the card's layout";
    EXPECT_EQ (card().getBounds().getHeight(), 608);
}

TEST_F (SettingsPanel, ChannelClicksKeepOneInputAndAtLeastOneOutput)
{
    ASSERT_NO_FATAL_FAILURE (openWithSettingsButton());
    auto& s = selector();
    auto& manager = theHolder().deviceManager;
    auto outputsOn = [&] { return manager.getAudioDeviceSetup().outputChannels; };

    auto clickOutput = [&] (int i) { clickCentre (*s.getOutputGrid().getToggle (i)); };
    ASSERT_EQ (outputsOn().toInteger(), 0b11) << "both outputs start on";

    clickOutput (0);
    EXPECT_EQ (outputsOn().toInteger(), 0b10);
    clickOutput (1);
    EXPECT_EQ (outputsOn().toInteger(), 0b10) << "the last output cannot be switched off";
    EXPECT_TRUE (s.getOutputGrid().getToggle (1)->getToggleState());
    clickOutput (0);
    EXPECT_EQ (outputsOn().toInteger(), 0b11);

    ASSERT_GE (s.getInputGrid().getNumToggles(), 2);
    clickCentre (*s.getInputGrid().getToggle (1));
    EXPECT_EQ (manager.getAudioDeviceSetup().inputChannels.toInteger(), 0b10);
    EXPECT_FALSE (s.getInputGrid().getToggle (0)->getToggleState());
    EXPECT_TRUE (s.getInputGrid().getToggle (1)->getToggleState());

    const auto key = getLastInputKey (manager, settingsFile.get());
    ASSERT_TRUE (key.isNotEmpty());
    EXPECT_EQ (settingsFile->getValue (key), manager.getCurrentAudioDevice()->getInputChannelNames()[1]);

    EXPECT_EQ (s.getBounds(), juce::Rectangle<int> (16, 48, 612, 496));
}

TEST_F (SettingsPanel, FooterMuteAndBannerShowTheSameState)
{
    ASSERT_NO_FATAL_FAILURE (openWithSettingsButton());
    auto& panelMute = card().getMuteButton();
    auto& bannerMute = content->getBanner().getMuteButton();

    EXPECT_EQ (panelMute.getButtonText(), "MUTED");
    // Both follow the value through its listeners, which are called back
    // asynchronously (the limits only end waits for what never comes).
    clickCentre (panelMute);
    EXPECT_TRUE (pumpUntil ([&] { return panelMute.getButtonText() == "LIVE" && bannerMute.getButtonText() == "LIVE"; }, 30000));
    EXPECT_FALSE ((bool) theHolder().shouldMuteInput.getValue());
    EXPECT_EQ (panelMute.getButtonText(), "LIVE");
    EXPECT_EQ (bannerMute.getButtonText(), "LIVE");

    theHolder().shouldMuteInput = true;
    EXPECT_TRUE (pumpUntil ([&] { return panelMute.getButtonText() == "MUTED" && bannerMute.getButtonText() == "MUTED"; }, 30000));
    EXPECT_EQ (panelMute.getButtonText(), "MUTED");
    EXPECT_TRUE (panelMute.getToggleState());
    EXPECT_EQ (bannerMute.getButtonText(), "MUTED");
}

TEST_F (SettingsPanel, ResetAudioForgetsStoredChoicesAndReopensOnTheServer)
{
    settingsFile->setValue (SettingsKeys::preferredDriverType, "JACK");
    settingsFile->setValue (juce::String (SettingsKeys::lastInputPrefix) + "deadbeef", "capture_9");

    ASSERT_NO_FATAL_FAILURE (openWithSettingsButton());
    clickCentre (card().getResetButton());

    EXPECT_FALSE (settingsFile->containsKey (SettingsKeys::preferredDriverType));
    EXPECT_FALSE (settingsFile->containsKey (juce::String (SettingsKeys::lastInputPrefix) + "deadbeef"));

    auto& manager = theHolder().deviceManager;
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (manager.getCurrentAudioDeviceType(), "JACK");
    EXPECT_EQ (manager.getAudioDeviceSetup().inputChannels.countNumberOfSetBits(), 1);
    EXPECT_EQ (selector().getSampleRateBox().getText(), "48000 Hz") << "the selector shows the device after the reset";
    EXPECT_EQ (selector().getBounds(), juce::Rectangle<int> (16, 48, 612, 496));
}

TEST_F (SettingsPanel, ClosingTheWindowWithThePanelOpenClosesItFirst)
{
    ASSERT_NO_FATAL_FAILURE (openWithSettingsButton());
    juce::Component::SafePointer<juce::Component> panel (host());

    window.reset();
    EXPECT_EQ (panel.getComponent(), nullptr);
    EXPECT_TRUE (settingsFile->containsKey (SettingsKeys::windowX));
    EXPECT_TRUE (settingsFile->containsKey (SettingsKeys::audioSetup));
}

TEST_F (SettingsPanel, TheEditorTakesTheKeysWhenTheWindowBecomesActiveAndWhenThePanelCloses)
{
    auto* editor = dynamic_cast<QorvaneAudioProcessorEditor*> (content->getEditor());
    ASSERT_NE (editor, nullptr);
    auto* peer = window->getPeer();

    // The X server hands the keys to the window, as a window manager would
    // when the player brings it up. Asked of the window's peer, not of the
    // window component, which would take the keys from the editor if it had
    // them already.
    for (int attempt = 0; ! peer->isFocused(); ++attempt)
    {
        ASSERT_LT (attempt, 200) << "the X server never gave the window the focus";
        peer->grabFocus();
        pumpFor (10);
    }

    ASSERT_TRUE (pumpUntil ([&] { return window->isActiveWindow(); }, 30000));
    EXPECT_TRUE (pumpUntil ([&] { return editor->hasKeyboardFocus (false); }, 30000))
        << "the window kept the keys; focused: "
        << (juce::Component::getCurrentlyFocusedComponent() != nullptr
                ? typeid (*juce::Component::getCurrentlyFocusedComponent()).name() : "nothing")
        << (window->getMessageBox() != nullptr ? "; a message box is open" : "")
        << (juce::Component::getCurrentlyModalComponent() != nullptr ? "; a modal component is open" : "");

    const juce::KeyPress t ('T', {}, 't');
    EXPECT_TRUE (peer->handleKeyPress (t));
    EXPECT_TRUE (editor->isTunerOpen()) << "t at start did nothing";
    EXPECT_TRUE (peer->handleKeyPress (t));
    EXPECT_FALSE (editor->isTunerOpen());

    // A focus-out while the editor has the keys, the panel opened, then the
    // focus-in handled late: JUCE gives the keys back to the editor, under
    // the panel, and the panel takes them back.
    ASSERT_TRUE (editor->hasKeyboardFocus (false));
    peer->handleFocusLoss();
    ASSERT_NO_FATAL_FAILURE (openWithSettingsButton());
    peer->handleFocusGain();
    EXPECT_TRUE (pumpUntil ([&] { return host()->hasKeyboardFocus (true); }, 30000))
        << "the editor kept the keys under the open panel";

    // A focus-in handled late, which JUCE cannot give back to what had the
    // keys, gives them to the window itself: it passes them on to the panel,
    // or Escape would do nothing.
    ASSERT_TRUE (peer->isFocused());
    juce::Component::unfocusAllComponents();
    window->grabKeyboardFocus();
    EXPECT_TRUE (host()->hasKeyboardFocus (true)) << "the window kept the keys while the panel is open";
    EXPECT_TRUE (pressEscape());
    ASSERT_EQ (host(), nullptr);

    EXPECT_TRUE (editor->hasKeyboardFocus (false)) << "the keys did not come back from the closed panel";
    EXPECT_TRUE (peer->handleKeyPress (t));
    EXPECT_TRUE (editor->isTunerOpen());
    EXPECT_TRUE (peer->handleKeyPress (t));
}

TEST_F (SettingsPanel, BannerSaysWhenNoDeviceIsOpen)
{
    auto& label = content->getBanner().getMessageLabel();
    EXPECT_EQ (label.getText(), "Check your audio settings before unmuting.");

    theHolder().deviceManager.closeAudioDevice();
    ASSERT_TRUE (pumpUntil ([&] { return label.getText() == "No audio device could be opened. Choose one in SETTINGS."; }, 30000));
    EXPECT_TRUE (label.isVisible());

    theHolder().deviceManager.restartLastAudioDevice();
    EXPECT_TRUE (pumpUntil ([&] { return label.getText() == "Check your audio settings before unmuting."; }, 30000));
}

// A device that did not open before the window was made: the banner says so
// from its first paint, not only after the next change of the device.
class WindowOverAClosedDevice : public HolderOnJack {};

TEST_F (WindowOverAClosedDevice, BannerSaysSoFromTheStart)
{
    ASSERT_NO_FATAL_FAILURE (startHolder());
    settingsFile->setValue (SettingsKeys::recordingsFolderPrompted, true);
    holder->deviceManager.closeAudioDevice();
    pumpFor (100);   // the manager's own change message is handled before the window exists

    VyrStandaloneWindow window ("QORVANE", juce::Colours::black, std::move (holder));
    auto& label = window.getContent()->getBanner().getMessageLabel();
    EXPECT_EQ (label.getText(), "No audio device could be opened. Choose one in SETTINGS.");
    EXPECT_TRUE (label.isVisible());

    window.getPluginHolder().deviceManager.restartLastAudioDevice();
    EXPECT_TRUE (pumpUntil ([&] { return label.getText() == "Check your audio settings before unmuting."; }, 30000));
}

TEST_F (SettingsPanel, ComboMenusOpenInsideTheWindow)
{
    ASSERT_NO_FATAL_FAILURE (openWithSettingsButton());
    const int desktopWindows = juce::Desktop::getInstance().getNumComponents();
    const int contentChildren = content->getNumChildComponents();

    clickCentre (selector().getDriverTypeBox());
    ASSERT_TRUE (pumpUntil ([&] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; }, 30000));

    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), desktopWindows) << "no window of its own";
    EXPECT_EQ (content->getNumChildComponents(), contentChildren + 1) << "the menu is a child of the window's content";

    juce::PopupMenu::dismissAllActiveMenus();
    pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }, 30000);
}

//==============================================================================
class RecordingFromTheBanner : public SettingsPanel
{
protected:
    void SetUp() override
    {
        SettingsPanel::SetUp();
        folder = home->getFolder().getChildFile ("Takes");
        ASSERT_TRUE (folder.createDirectory());
        settingsFile->setValue (SettingsKeys::recordingsFolderPath, folder.getFullPathName());

        clickCentre (content->getBanner().getMuteButton());
        ASSERT_TRUE (pumpUntil ([&] { return ! (bool) theHolder().shouldMuteInput.getValue(); }, 30000));
    }

    void startTake()
    {
        clickCentre (content->getBanner().getRecordButton());
        ASSERT_TRUE (pumpUntil ([&] { return content->getBanner().getRecordButton().getButtonText() == "STOP"; }, 30000));
        ASSERT_TRUE (theHolder().isRecording.load());

        // Some of the take reaches both files before the test ends it.
        const auto take = "QORVANE Rec " + juce::String (theHolder().recordingNumber);
        ASSERT_TRUE (pumpUntil ([&]
        {
            return folder.getChildFile (take + " DI.wav").getSize() > 4096
                && folder.getChildFile (take + " Amp.wav").getSize() > 4096;
        }, 30000)) << "the take wrote nothing";
    }

    juce::File folder;
};

TEST_F (RecordingFromTheBanner, StopAndMuteBothEndTheTakeWithTheSavedNotice)
{
    struct Case { const char* name; bool byMute; };
    const Case cases[] = { { "STOP", false }, { "muting", true } };
    int take = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ++take;
        ASSERT_NO_FATAL_FAILURE (startTake());
        EXPECT_FALSE (content->getBanner().getSettingsButton().isEnabled());

        auto& banner = content->getBanner();
        clickCentre (c.byMute ? banner.getMuteButton() : banner.getRecordButton());

        const auto notice = "Rec " + juce::String (take) + " DI + Amp saved successfully.";
        EXPECT_TRUE (pumpUntil ([&] { return banner.getMessageLabel().getText() == notice; }, 30000));
        EXPECT_FALSE (theHolder().isRecording.load());
        EXPECT_EQ (banner.getRecordButton().getButtonText(), "REC");
        EXPECT_TRUE (folder.getChildFile ("QORVANE Rec " + juce::String (take) + " DI.wav").existsAsFile());
        EXPECT_TRUE (folder.getChildFile ("QORVANE Rec " + juce::String (take) + " Amp.wav").existsAsFile());
        EXPECT_EQ (window->getMessageBox(), nullptr) << "no error";

        if (c.byMute)
        {
            EXPECT_TRUE ((bool) theHolder().shouldMuteInput.getValue());
            EXPECT_TRUE (pumpUntil ([&] { return banner.getMessageLabel().getText() == "Check your audio settings before unmuting."; }, 30000))
                << "the warning follows the notice";
        }
    }
}

TEST_F (RecordingFromTheBanner, RecWithoutAFolderAsksForOneAndCancellingRecordsNothing)
{
    folder.deleteRecursively();   // the stored folder went away while the program ran

    clickCentre (content->getBanner().getRecordButton());

    juce::Component* chooser = nullptr;
    ASSERT_TRUE (pumpUntil ([&]
    {
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* c = juce::Desktop::getInstance().getComponent (i); c->getName() == "Choose QORVANE recordings folder")
                chooser = c;

        return chooser != nullptr;
    }, 30000)) << "no folder chooser";

    juce::TextButton* cancel = nullptr;

    for (auto* button : chooser->getChildren())
        for (auto* inner : button->getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (inner); b != nullptr && b->getButtonText() == "Cancel")
                cancel = b;

    ASSERT_NE (cancel, nullptr);
    clickCentre (*cancel);
    pumpFor (200);

    EXPECT_FALSE (theHolder().isRecording.load());
    EXPECT_EQ (content->getBanner().getRecordButton().getButtonText(), "REC");
    EXPECT_EQ (window->getMessageBox(), nullptr) << "cancelling shows nothing";
}

//==============================================================================
namespace
{
    // A sound card another program holds (an ALSA card in a sound server's
    // hands): every open answers busy, and is counted.
    class HeldCard : public FakeDevice
    {
    public:
        HeldCard (const FakeDeviceSpec& card, const juce::String& driverName, int& opens)
            : FakeDevice (card, driverName), openAttempts (opens) {}

        juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override
        {
            ++openAttempts;
            return "Device or resource busy";
        }

    private:
        int& openAttempts;
    };

    class HeldCardDriver : public FakeDeviceType
    {
    public:
        HeldCardDriver (const FakeDriverSpec& driver, int& opens)
            : FakeDeviceType (driver), openAttempts (opens), card (driver.devices.front()) {}

        juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override
        {
            return new HeldCard (card, getTypeName(), openAttempts);
        }

    private:
        int& openAttempts;
        FakeDeviceSpec card;
    };

    constexpr const char* deviceErrorTitle = "Error when trying to open audio device!";

    juce::Array<juce::AlertWindow*> deviceErrorBoxesOnScreen()
    {
        juce::Array<juce::AlertWindow*> boxes;

        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* box = dynamic_cast<juce::AlertWindow*> (juce::Desktop::getInstance().getComponent (i)))
                if (box->getName() == deviceErrorTitle && box->isShowing())
                    boxes.add (box);

        return boxes;
    }
}

// The program on a machine whose only sound card will not open: the banner
// sends the user to SETTINGS, and the panel must stay usable there.
class PanelOverAHeldCard : public ::testing::Test
{
protected:
    void SetUp() override
    {
        home = std::make_unique<ScopedTemporaryHome>();
        setenv ("JACK_DEFAULT_SERVER", "qorvane-no-such-server", 1);   // no JACK server answers
        settingsFile = std::make_unique<juce::PropertiesFile> (getStandaloneSettingsOptions());
        settingsFile->setValue (SettingsKeys::recordingsFolderPrompted, true);
        settingsFile->setValue (SettingsKeys::preferredDriverType, "Held Cards");

        const auto setup = preferredSetup();
        auto holder = std::make_unique<VyrStandalonePluginHolder> (settingsFile.get(), false, juce::String(), &setup, oneInTwoOut(), false);
        FakeDriverSpec driver { "Held Cards", { FakeDeviceSpec { "Card", { "In 1", "In 2" }, { "Out 1", "Out 2" } } } };
        holder->deviceManager.addAudioDeviceType (std::make_unique<HeldCardDriver> (driver, opens));
        holder->deviceManager.setCurrentAudioDeviceType ("Held Cards", true);
        ASSERT_EQ (holder->deviceManager.getCurrentAudioDeviceType(), "Held Cards");
        ASSERT_GE (opens, 1);

        window = std::make_unique<VyrStandaloneWindow> ("QORVANE", juce::Colours::black, std::move (holder));
        window->setVisible (true);
        ASSERT_TRUE (pumpUntil ([this] { return window->isShowing() && window->getPeer() != nullptr; }, 30000));
        pumpFor (100);
        content = window->getContent();
        ASSERT_NE (content, nullptr);
        ASSERT_EQ (content->getBanner().getMessageLabel().getText(), "No audio device could be opened. Choose one in SETTINGS.");
    }

    void TearDown() override
    {
        for (auto* box : deviceErrorBoxesOnScreen())
            delete box;

        window.reset();
        settingsFile.reset();
        home.reset();
    }

    StandaloneSettingsHost* host() const { return content->getSettingsHost(); }

    // Waits for what the last action must bring about.
    bool settleUntil (const std::function<bool()>& done) { return pumpUntil (done, 30000); }

    // Lets whatever the last action set off run its course, before a check
    // that something did not happen: a loop of open attempts would run
    // hundreds of times meanwhile.
    void settle() { pumpFor (500); }

    // The one box on screen, checked to stay the same while the loop turns.
    juce::AlertWindow* theOnlyBox()
    {
        const auto boxes = deviceErrorBoxesOnScreen();
        EXPECT_EQ (boxes.size(), 1);
        return boxes.size() == 1 ? boxes[0] : nullptr;
    }

    void dismissWithOk (juce::AlertWindow& box)
    {
        juce::TextButton* ok = nullptr;

        for (auto* child : box.getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == "OK")
                ok = button;

        ASSERT_NE (ok, nullptr);
        clickCentre (*ok);
    }

    int opens = 0;
    std::unique_ptr<ScopedTemporaryHome> home;
    std::unique_ptr<juce::PropertiesFile> settingsFile;
    std::unique_ptr<VyrStandaloneWindow> window;
    StandaloneContent* content = nullptr;
};

TEST_F (PanelOverAHeldCard, EachUserChangeTriesOnceAndShowsOneBoxThatClosesAsUsual)
{
    opens = 0;
    clickCentre (content->getBanner().getSettingsButton());
    ASSERT_NE (host(), nullptr) << "SETTINGS did not open the panel";

    // Opening the panel applies the policy once: one attempt, one box.
    EXPECT_TRUE (settleUntil ([&] { return ! deviceErrorBoxesOnScreen().isEmpty(); })) << "no box";
    settle();
    EXPECT_EQ (opens, 1);
    auto* first = theOnlyBox();
    ASSERT_NE (first, nullptr);
    juce::Component::SafePointer<juce::Component> firstBox (first);
    settle();
    EXPECT_EQ (opens, 1) << "the failed set-up was tried again without a change of the user's";
    EXPECT_EQ (firstBox.getComponent(), first) << "the box was replaced by another";

    dismissWithOk (*first);
    EXPECT_TRUE (settleUntil ([&] { return deviceErrorBoxesOnScreen().isEmpty(); })) << "OK did not close the box";
    settle();
    EXPECT_TRUE (deviceErrorBoxesOnScreen().isEmpty());
    EXPECT_EQ (opens, 1);

    // The user picks the card: one more attempt, one more box.
    auto& outputs = host()->getCard().getSelector().getOutputDeviceBox();
    ASSERT_EQ (outputs.getNumItems(), 1);
    outputs.setSelectedItemIndex (0, juce::sendNotificationSync);
    EXPECT_TRUE (settleUntil ([&] { return opens >= 2 && ! deviceErrorBoxesOnScreen().isEmpty(); })) << "no second attempt and box";
    settle();
    EXPECT_EQ (opens, 2);
    auto* second = theOnlyBox();
    ASSERT_NE (second, nullptr);

    // The box and then the panel close as they always do.
    ASSERT_NO_FATAL_FAILURE (dismissWithOk (*second));
    EXPECT_TRUE (settleUntil ([&] { return deviceErrorBoxesOnScreen().isEmpty(); })) << "OK did not close the box";
    settle();
    clickCentre (host()->getCard().getCloseButton());
    EXPECT_EQ (host(), nullptr) << "CLOSE did not close the panel";
    EXPECT_EQ (opens, 2);
}

//==============================================================================
namespace
{
    // A device that closes as JUCE's JACK device does when its server dies: on
    // a thread of its own, its stop broadcasts the change before it marks
    // itself closed. Here the marking waits until the test lets it.
    class LateClosingCard : public FakeDevice
    {
    public:
        using FakeDevice::FakeDevice;
        ~LateClosingCard() override { markClosed.signal(); close(); }

        void close() override
        {
            stop();
            markClosed.wait();
            FakeDevice::close();
        }

        juce::WaitableEvent markClosed { true };
    };

    class LateClosingDriver : public FakeDeviceType
    {
    public:
        explicit LateClosingDriver (const FakeDriverSpec& driver) : FakeDeviceType (driver), card (driver.devices.front()) {}

        juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override
        {
            return new LateClosingCard (card, getTypeName());
        }

    private:
        FakeDeviceSpec card;
    };

    // A holder, without a JACK server, whose one device is a card that says
    // it has closed only when the test lets it.
    std::unique_ptr<VyrStandalonePluginHolder> holderOnALateClosingCard (juce::PropertiesFile& settings)
    {
        setenv ("JACK_DEFAULT_SERVER", "qorvane-no-such-server", 1);
        settings.setValue (SettingsKeys::recordingsFolderPrompted, true);
        settings.setValue (SettingsKeys::preferredDriverType, "Late Closing");

        const auto setup = preferredSetup();
        auto holder = std::make_unique<VyrStandalonePluginHolder> (&settings, false, juce::String(), &setup, oneInTwoOut(), false);
        FakeDriverSpec driver { "Late Closing", { FakeDeviceSpec { "Card", { "In 1" }, { "Out 1", "Out 2" } } } };
        holder->deviceManager.addAudioDeviceType (std::make_unique<LateClosingDriver> (driver));
        holder->deviceManager.setCurrentAudioDeviceType ("Late Closing", true);
        return holder;
    }

    struct ChangeHeard : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    };
}

TEST (BannerOverADeviceThatDies, WarnsOnceTheDeviceHasClosedThoughItsChangeCameFirst)
{
    ScopedTemporaryHome home;
    juce::PropertiesFile settings (getStandaloneSettingsOptions());
    auto holder = holderOnALateClosingCard (settings);

    auto* device = dynamic_cast<LateClosingCard*> (holder->deviceManager.getCurrentAudioDevice());
    ASSERT_NE (device, nullptr);
    ASSERT_TRUE (device->isOpen());
    device->markClosed.reset();

    VyrStandaloneWindow window ("QORVANE", juce::Colours::black, std::move (holder));
    window.setVisible (true);
    pumpFor (100);
    auto& label = window.getContent()->getBanner().getMessageLabel();
    ASSERT_EQ (label.getText(), "Check your audio settings before unmuting.");

    ChangeHeard heard;
    auto& manager = window.getPluginHolder().deviceManager;
    manager.addChangeListener (&heard);

    // The server dies: its thread closes the device. The change message is
    // handled while the device still says it is open.
    std::thread serverGone ([device] { device->close(); });
    const bool changeHandled = pumpUntil ([&] { return heard.count > 0; }, 30000);
    EXPECT_TRUE (device->isOpen());
    device->markClosed.signal();
    serverGone.join();
    ASSERT_TRUE (changeHandled);

    EXPECT_TRUE (pumpUntil ([&] { return label.getText() == "No audio device could be opened. Choose one in SETTINGS."; }, 30000))
        << "the banner still reads \"" << label.getText() << "\" over a closed device";
    EXPECT_TRUE (label.isVisible());
    EXPECT_EQ (heard.count, 1) << "no later change message may have carried the news";
    manager.removeChangeListener (&heard);
}

TEST (PanelOverADeviceThatDies, ShowsTheDeviceClosedThoughItsChangeCameFirst)
{
    ScopedTemporaryHome home;
    juce::PropertiesFile settings (getStandaloneSettingsOptions());
    auto holder = holderOnALateClosingCard (settings);

    VyrStandaloneWindow window ("QORVANE", juce::Colours::black, std::move (holder));
    window.setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return window.isShowing() && window.getPeer() != nullptr; }, 30000));
    pumpFor (100);
    auto* content = window.getContent();
    ASSERT_NE (content, nullptr);

    clickCentre (content->getBanner().getSettingsButton());
    ASSERT_NE (content->getSettingsHost(), nullptr) << "SETTINGS did not open the panel";
    pumpFor (100);

    auto& manager = window.getPluginHolder().deviceManager;
    auto* device = dynamic_cast<LateClosingCard*> (manager.getCurrentAudioDevice());
    ASSERT_NE (device, nullptr);
    ASSERT_TRUE (device->isOpen());
    auto& rates = content->getSettingsHost()->getCard().getSelector().getSampleRateBox();
    ASSERT_TRUE (rates.isEnabled());
    device->markClosed.reset();

    ChangeHeard heard;
    manager.addChangeListener (&heard);

    // The server dies: its thread closes the device, and the panel hears of
    // it while the device still says it is open.
    std::thread serverGone ([device] { device->close(); });
    const bool changeHandled = pumpUntil ([&] { return heard.count > 0; }, 30000);
    device->markClosed.signal();
    serverGone.join();
    ASSERT_TRUE (changeHandled);

    const auto showsTheManagersDevice = [&]
    {
        auto* current = manager.getCurrentAudioDevice();
        return rates.isEnabled() == (current != nullptr && current->isOpen());
    };

    EXPECT_TRUE (pumpUntil (showsTheManagersDevice, 30000)) << "the panel offers the rates of a closed device";
    manager.removeChangeListener (&heard);
}

// The real server stops under the running program with the panel open: the
// device stops and stays closed, the banner and the panel say so, and the
// program runs on. A server that comes back is not taken up by itself; RESET
// AUDIO opens the device on it.
TEST_F (SettingsPanel, AServerThatStopsLeavesTheDeviceClosedUntilResetAudioOpensItOnTheNext)
{
    ASSERT_NO_FATAL_FAILURE (openWithSettingsButton());
    auto& manager = theHolder().deviceManager;
    auto& label = content->getBanner().getMessageLabel();
    auto& rates = selector().getSampleRateBox();
    ASSERT_TRUE (rates.isEnabled());

    const auto deviceRuns = [&]
    {
        auto* device = manager.getCurrentAudioDevice();
        return device != nullptr && device->isOpen() && device->isPlaying();
    };

    const auto deviceClosed = [&]
    {
        auto* device = manager.getCurrentAudioDevice();
        return device == nullptr || ! device->isOpen();
    };

    server.stop();
    EXPECT_TRUE (pumpUntil ([&] { return deviceClosed() && label.getText() == "No audio device could be opened. Choose one in SETTINGS."; }, 30000))
        << "the banner reads \"" << label.getText() << "\"";
    EXPECT_TRUE (pumpUntil ([&] { return ! rates.isEnabled(); }, 30000)) << "the panel offers the rates of a stopped server";
    EXPECT_TRUE (label.isVisible());
    ASSERT_NE (host(), nullptr) << "the panel went with the server";

    // The policy's attempt to open the device on no server may have left its
    // error box: the user closes it.
    for (auto* box : deviceErrorBoxesOnScreen())
        delete box;

    ASSERT_TRUE (server.start()) << "jackd did not start again";
    pumpFor (1000);   // time enough for a device that opens by itself
    EXPECT_TRUE (deviceClosed()) << "the device opened on the new server by itself";

    clickCentre (card().getResetButton());
    ASSERT_TRUE (pumpUntil (deviceRuns, 30000)) << "RESET AUDIO did not open the device on the new server";
    auto* device = manager.getCurrentAudioDevice();
    EXPECT_EQ (device->getActiveOutputChannels().toInteger(), 0b11);
    EXPECT_EQ (device->getActiveInputChannels().countNumberOfSetBits(), 1);
    EXPECT_TRUE (pumpUntil ([&] { return label.getText() == "Check your audio settings before unmuting."; }, 30000));
    EXPECT_TRUE (pumpUntil ([&] { return rates.isEnabled(); }, 30000));
    EXPECT_TRUE (deviceErrorBoxesOnScreen().isEmpty());
}

// The server stops and comes back while SETTINGS is closed (a JACK control
// program restarting it for a new buffer size, a crash): the device closes
// and stays closed, and one press of RESET AUDIO in the panel opened
// afterwards plays on the new server, with the program's ports connected to
// the server's and the processed guitar coming out.
TEST_F (SettingsPanel, ResetAudioPlaysAgainOnAServerThatRestartedWhileThePanelWasClosed)
{
    struct Row { const char* name; bool killed; };
    const Row rows[] = { { "SIGTERM", false }, { "SIGKILL", true } };

    auto& manager = theHolder().deviceManager;
    auto& label = content->getBanner().getMessageLabel();
    theHolder().shouldMuteInput = false;

    const auto deviceRuns = [&]
    {
        auto* device = manager.getCurrentAudioDevice();
        return device != nullptr && device->isOpen() && device->isPlaying();
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        ASSERT_EQ (host(), nullptr);

        if (row.killed)
            server.kill();
        else
            server.stop();

        ASSERT_TRUE (pumpUntil ([&]
        {
            auto* device = manager.getCurrentAudioDevice();
            return (device == nullptr || ! device->isOpen()) && label.getText() == "No audio device could be opened. Choose one in SETTINGS.";
        }, 30000)) << "the banner reads \"" << label.getText() << "\"";

        ASSERT_TRUE (server.start()) << "jackd did not start again";
        ASSERT_NO_FATAL_FAILURE (openWithSettingsButton());
        clickCentre (card().getResetButton());

        ASSERT_TRUE (pumpUntil (deviceRuns, 30000)) << "RESET AUDIO did not open the device on the new server";
        EXPECT_TRUE (deviceErrorBoxesOnScreen().isEmpty());
        EXPECT_TRUE (server.waitForConnection ("system:capture_1", "QORVANE:in_1", 30000));
        EXPECT_TRUE (server.waitForConnection ("QORVANE:out_1", "system:playback_1", 30000));
        EXPECT_TRUE (server.waitForConnection ("QORVANE:out_2", "system:playback_2", 30000));
        EXPECT_TRUE (pumpUntil ([&] { return ! label.isVisible(); }, 30000))
            << "the banner still reads \"" << label.getText() << "\" over the live input";

        // The guitar into the program's input, an ear on its outputs.
        JackMetronome guitar;
        ASSERT_TRUE (guitar.start (server, "guitar"));
        guitarPort = guitar.getOutputPort (server);
        ASSERT_FALSE (guitarPort.empty());
        ASSERT_TRUE (server.connect (guitarPort, "QORVANE:in_1"));

        expectTheGuitarAtBothOutputs (server, guitarPort, 30000);

        if (::testing::Test::HasFatalFailure())
            return;

        guitar.stop();
        clickCentre (card().getCloseButton());
    }
}

// A click on one of the panel's buttons leaves the keys with the panel: a
// Return held afterwards presses nothing again (a reset, a mute or a test
// sound at every key repeat), and Escape still closes the panel.
TEST_F (SettingsPanel, ClickedButtonsTakeNoFocusAndALaterReturnDoesNotPressThem)
{
    ASSERT_NO_FATAL_FAILURE (openWithSettingsButton());

    struct Row { const char* name; std::function<juce::Button*()> find; };
    const Row rows[] = {
        { "MUTED/LIVE",       [this] { return static_cast<juce::Button*> (&card().getMuteButton()); } },
        { "RESET AUDIO",      [this] { return static_cast<juce::Button*> (&card().getResetButton()); } },
        { "TEST",             [this] { return static_cast<juce::Button*> (&selector().getTestButton()); } },
        { "an output channel", [this] { return static_cast<juce::Button*> (selector().getOutputGrid().getToggle (0)); } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto* button = row.find();
        ASSERT_NE (button, nullptr);
        ASSERT_TRUE (button->isShowing());

        // Only the presses are counted: what each button does is tested above.
        int presses = 0;
        const auto action = button->onClick;
        button->onClick = [&presses] { ++presses; };

        clickCentre (*button);
        ASSERT_EQ (presses, 1);
        EXPECT_FALSE (button->hasKeyboardFocus (false));

        window->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
        pumpFor (30);
        EXPECT_EQ (presses, 1) << "Return pressed the button again";

        button->onClick = action;
    }

    ASSERT_NE (host(), nullptr);
    EXPECT_TRUE (pressEscape());
    EXPECT_EQ (host(), nullptr);
}
