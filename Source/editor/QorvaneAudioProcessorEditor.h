#pragma once

#include "InteractiveSlider.h"
#include "ParameterAttachments.h"
#include "SliderValueLabel.h"
#include "TabButton.h"
#include "TabView.h"

#include "views/AmpView.h"
#include "views/CabView.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QorvaneAudioProcessor;
class InfoCard;
class TunerComponent;
class PedalsView;
class SFXView;

namespace vyrnox::presets
{
    class Controller;
}

// The plug-in's window: a fixed 992 x 720 editor with the top bar (INPUT, GATE
// and OUTPUT knobs with their meters, the preset bar, the page tabs, TUNER,
// mono/stereo and the info button), the four pages below it, and the overlays
// it opens on demand (tuner, info card, dialogs; the preset list and the
// preset dialogs belong to the preset controller). It reaches the processor
// only through the parameter tree, its change broadcaster and its public
// operations.
//
// Threads: everything runs on the message thread except parameterChanged, which
// runs on whatever thread changes a parameter (the audio thread under host
// automation) and only raises atomic flags that the 16 ms timer consumes.
class QorvaneAudioProcessorEditor : public juce::AudioProcessorEditor,
                                    public juce::AudioProcessorValueTreeState::Listener,
                                    public juce::ChangeListener,
                                    private juce::Timer
{
public:
    static constexpr int editorWidth = 992;
    static constexpr int editorHeight = 720;

    // The flat dark rotary look of the INPUT, GATE and OUTPUT knobs, also handed
    // to the cabinet page for its knobs: a grey track with a white value arc,
    // a body that brightens on hover and a white pointer dot.
    class MasterKnobLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                               float sliderPosProportional, float rotaryStartAngle,
                               float rotaryEndAngle, juce::Slider&) override;
    };

    // The preset bar's fonts.
    class PresetBarLNF : public juce::LookAndFeel_V4
    {
    public:
        juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
        juce::Font getPopupMenuFont() override;
        juce::Font getLabelFont (juce::Label&) override;
    };

    // A transparent layer over the whole editor behind the tuner or the info
    // card: a click on it closes the panel (OverlayClickCatcher.h).
    class OverlayClickCatcher;

    // A modal card over the whole editor: dims it, centres its content, keeps
    // the keyboard focus and routes Escape and Return to it (DialogHost.h).
    class DialogHost;
    class PresetImpl;

    // The 7170 voicing values' developer card, shown over the amps page by the
    // g key (views/Amp7170DevPanel.h).
    class Amp7170DevPanel;

    explicit QorvaneAudioProcessorEditor (QorvaneAudioProcessor&);
    ~QorvaneAudioProcessorEditor() override;

    //==============================================================================
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void resized() override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    //==============================================================================
    // The instance-only switches kept in the parameter tree's state.
    static void setShortcutsEnabled (juce::ValueTree& state, bool enabled);
    static bool areShortcutsEnabled (const juce::ValueTree& state);

    // View state, shared by the refreshes, the keys and the tab gestures.
    void selectTab (int tabIndex);
    void refreshTabBypassMarks();
    void updateAmpChannel();
    void updateDevPanelVisibility();
    void updateMonoStereoButton();
    void refreshAllViews();

    // Runs the full refresh a restored state asked for, when one is due; the
    // timer does this on its next tick.
    void runPendingFullRefresh();
    void startPresetBarFlash();
    void syncPresetBarFromProcessor();
    void renderBackground();

    // Overlays and dialogs.
    void toggleTuner();
    void toggleInfoCard();
    void showOkDialog (const juce::String& title, const juce::String& message, std::function<void()> onOk);
    void closeDialog (DialogHost*);
    void raiseOverlays();

    //==============================================================================
    // What tests and the screenshot tool read.
    int getCurrentTab() const noexcept                      { return currentTab; }
    bool isTunerOpen() const noexcept                       { return tuner != nullptr; }
    bool isInfoCardOpen() const noexcept                    { return infoCard != nullptr; }
    int getNumOpenDialogs() const noexcept                  { return (int) dialogStack.size(); }
    DialogHost* getTopDialog() const noexcept               { return dialogStack.empty() ? nullptr : dialogStack.back().get(); }
    InfoCard* getInfoCard() const noexcept                  { return infoCard.get(); }
    TunerComponent* getTunerCard() const noexcept           { return tuner.get(); }
    TabButton& getTabButton (int index) noexcept            { return *tabButtons[(size_t) index]; }
    TabView* getPage (int index) const noexcept;
    juce::TextButton& getTunerButton() noexcept             { return tunerButton; }
    juce::TextButton& getInfoButton() noexcept              { return infoButton; }
    juce::TextButton& getMonoStereoButton() noexcept        { return monoStereoButton; }
    InteractiveSlider& getInputKnob() noexcept              { return inputKnob; }
    InteractiveSlider& getGateKnob() noexcept               { return gateKnob; }
    InteractiveSlider& getOutputKnob() noexcept             { return outputKnob; }
    bool isDevPanelToggled() const noexcept                 { return devPanelToggled; }
    Amp7170DevPanel* getDevPanel() const noexcept           { return devPanel.get(); }
    vyrnox::presets::Controller* getPresetController() const noexcept  { return presetController.get(); }
    PresetImpl* getPresetProvider() const noexcept          { return presetProvider.get(); }
    bool isPresetBarFlashing() const noexcept               { return presetBarFlashStartMs != 0; }
    const juce::Image& getCachedBackground() const noexcept { return cachedBackground; }

    // Runs one tick of the 16 ms timer now, so that tests can count ticks
    // instead of waiting for them.
    void runTimerTickForTesting()                           { timerCallback(); }

    // Runs in the constructor once the pages are built, before the editor
    // watches for restores: a test lets a host's restore end there. Empty in
    // the product.
    static void setPagesBuiltHookForTesting (std::function<void()> hook);

private:
    //==============================================================================
    // The refreshes a parameter change asks for, one flag each; the timer runs
    // the raised ones in this order.
    enum RefreshRow
    {
        refreshAmpChannel,      // channelSwitch
        refreshPowerAmpLabel,   // kleanPowerAmp6L6, amp7170PowerAmp6L6
        refreshChorusPosition,  // chorusRackPrePost
        refreshTabBypass,       // tabBypassPedals, tabBypassAmp, tabBypassCab, tabBypassSfx
        refreshAmpBypassLamp,   // tabBypassAmp: the amp page's power lamp shows it
        refreshCabBlend,        // cab1On, cab2On
        refreshEqToggles,       // cabEqBypass, unmudOn
        refreshDelayStereo,     // delayRackStereoMode
        refreshMonoStereo,      // monoStereoMode
        refreshDelayTimeKnob,   // delayRackSync, delayRackTime, delayRackDivision
        refreshPedals,          // overdrivePedalVintageMode
        numRefreshRows
    };

    class DecorationLayer;

    void timerCallback() override;
    void runPendingRefreshes();
    void updateMeters();
    void setupMasterKnob (InteractiveSlider&, juce::Label& caption, const juce::String& text);
    void latchHoverWhileDragging (InteractiveSlider&);
    void toggleTabBypass (const juce::String& parameterID);
    void flipAmpModel();
    void paintDecorations (juce::Graphics&);
    void drawLevelMeter (juce::Graphics&, juce::Rectangle<int>, float level) const;
    void drawTabDot (juce::Graphics&, const TabButton&, bool selected) const;
    void closeTunerForTeardown();
    void runFirstPresetRescanWhenReady();
    bool isPresetDialogOpen() const;
    bool isPresetListOpen() const;

    //==============================================================================
    std::unique_ptr<OverlayClickCatcher> tunerClickCatcher;
    std::unique_ptr<OverlayClickCatcher> infoClickCatcher;
    std::vector<std::unique_ptr<DialogHost>> dialogStack;      // oldest first
    int knownInputChannels = -1, knownOutputChannels = -1;

    QorvaneAudioProcessor& processor;

    // Declared before everything it draws (the master knobs and the cabinet
    // page's knobs), so it outlives them all.
    std::unique_ptr<MasterKnobLookAndFeel> masterKnobLookAndFeel;

    juce::Image backgroundImage;                               // its size only: never decoded whole
    juce::Image cachedBackground;                              // the background scaled to the current size, the top bar's rows
    juce::Image logoImage;
    juce::TextButton infoButton;
    juce::Image tunerIcon;
    juce::TextButton tunerButton { "TUNER" };
    std::unique_ptr<TunerComponent> tuner;
    bool tunerMute = true;                                     // the tuner's MUTE, kept between openings
    std::unique_ptr<InfoCard> infoCard;
    std::unique_ptr<Amp7170DevPanel> devPanel;
    bool devPanelToggled = false;

    juce::String lastPresetPath { "Factory/Default" };
    bool lastPresetDirty = false;

    int currentTab = 1;                                        // 0 pedals, 1 amps, 2 cabs, 3 sfx
    TabButton pedalsTab { "pedals" }, ampsTab { "amps" }, cabsTab { "cabs" }, sfxTab { "sfx" };
    std::array<TabButton*, 4> tabButtons { &pedalsTab, &ampsTab, &cabsTab, &sfxTab };

    // Decodes the pages' pictures ahead of their first frame.
    std::unique_ptr<TabView::PictureLoader> pictureLoader;

    // The pages; plain pages until their views are built.
    std::unique_ptr<PedalsView> pedalsView;
    std::unique_ptr<AmpView> ampView;
    std::unique_ptr<CabView> cabView;
    std::unique_ptr<SFXView> sfxView;

    InteractiveSlider inputKnob, outputKnob, gateKnob;
    juce::Label inputCaption, outputCaption, gateCaption;
    std::unique_ptr<SliderValueLabel> inputValueLabel, gateValueLabel, outputValueLabel;
    juce::TextButton monoStereoButton { "MO" };
    std::unique_ptr<SliderParameterAttachment> inputAttachment, outputAttachment, gateAttachment;

    // The bar's look before the controller that owns the bar, and the provider
    // before the controller that calls it: both outlive the controller.
    std::unique_ptr<PresetBarLNF> presetBarLookAndFeel;
    std::unique_ptr<PresetImpl> presetProvider;
    std::unique_ptr<vyrnox::presets::Controller> presetController;

    bool pendingFirstRescan = true;                            // until Factory/Default.vyr exists and the list is read
    juce::Rectangle<int> inputMeterBounds, outputMeterBounds;
    int lastInputMeterFill = -1, lastOutputMeterFill = -1;     // drawn heights, so an unchanged meter is not repainted
    juce::uint32 lastTickMs = 0;
    juce::uint32 presetBarFlashStartMs = 0;                   // millisecond counter; 0 while the bar does not flash

    std::array<std::atomic<bool>, numRefreshRows> pendingRefreshes {};

    // Raised on the restoring thread when the processor's whole state is
    // replaced (a host's restore or a preset load); the timer then runs
    // refreshAllViews before the rows above.
    std::atomic<bool> pendingFullRefresh { false };
    // The processor's count of finished restores when the views last showed
    // everything. The state is replaced before a restore's bank and cabinet
    // slots, so a refresh raised by the replacement alone can run half way
    // through a restore on another thread; the count moving runs another.
    juce::uint32 restoresShown = 0;
    std::unique_ptr<juce::ValueTree::Listener> stateRestoreWatcher;
    void watchStateRestores();

    std::unique_ptr<DecorationLayer> decorations;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QorvaneAudioProcessorEditor)
};
