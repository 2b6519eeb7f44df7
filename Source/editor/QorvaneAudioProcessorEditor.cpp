#include "QorvaneAudioProcessorEditor.h"

#include "ControlCallbacks.h"
#include "DialogHost.h"
#include "EditorLooks.h"
#include "EmbeddedFonts.h"
#include "InfoCard.h"
#include "OverlayClickCatcher.h"
#include "views/TunerComponent.h"
#include "UiAnimations.h"

#include "parameters/ParameterTable.h"
#include "presets/Controller.h"
#include "presets/PresetBar.h"
#include "presets/PresetImpl.h"
#include "processor/EmbeddedResources.h"
#include "processor/PluginState.h"
#include "processor/QorvaneAudioProcessor.h"
#include "views/Amp7170DevPanel.h"
#include "views/PedalsView.h"
#include "views/SFXView.h"

#include <cmath>

namespace
{
    // The parameters the editor listens to, in the order it registers them.
    constexpr Param listenedParameters[] = {
        Param::channelSwitch, Param::kleanPowerAmp6L6, Param::amp7170PowerAmp6L6, Param::cab1On, Param::cab2On,
        Param::cabBypass, Param::cabEqBypass, Param::unmudOn, Param::tabBypassPedals, Param::tabBypassAmp,
        Param::tabBypassCab, Param::tabBypassSfx, Param::dynaCompMode, Param::qorOn, Param::delayRackOn,
        Param::reverbRackOn, Param::chorusRackOn, Param::chorusRackPrePost, Param::delayRackStereoMode,
        Param::overdrivePedalVintageMode, Param::delayRackSync, Param::delayRackTime, Param::delayRackDivision
    };

    // What each page tab's secondary click and double-click switch, in tab order.
    constexpr Param tabBypassParameters[] = {
        Param::tabBypassPedals, Param::tabBypassAmp, Param::tabBypassCab, Param::tabBypassSfx
    };

    // The tab icons in tab order: bypassed (off) and playing (on).
    constexpr const char* tabIconNames[4][2] = {
        { "QOR_ICON_PED_OFF_png", "QOR_ICON_PED_ON_png" },
        { "QOR_ICON_AMP_OFF_png", "QOR_ICON_AMP_ON_png" },
        { "QOR_ICON_CAB_OFF_png", "QOR_ICON_CAB_ON_png" },
        { "QOR_ICON_SFX_OFF_png", "QOR_ICON_SFX_ON_png" },
    };

    constexpr int topBarHeight = 144;
    constexpr int infoCardWidth = 240, infoCardHeight = 312, infoCardGap = 8;

    constexpr const char* backgroundResourceName = "QOR_Z0_BG_png";

    // Rows of the rendered background kept below the top bar, which the pages
    // cover: a drawing at a scale above 1 (a snapshot at 2x) blends the bar's
    // last row with the next one.
    constexpr int backgroundRowsUnderPages = 2;

    // Rows of the picture read beyond those the rendered band maps to: the
    // resampling blends each pixel with its neighbours.
    constexpr int backgroundResamplingRows = 4;

    // Decoded once per process, when first drawn, and shared by every editor.
    juce::Image loadEmbeddedImage (const char* resourceName)
    {
        const auto resource = getEmbeddedResource (resourceName);
        return TabView::loadPicture (resource.data, resource.size);
    }

    juce::String idOf (Param p) { return ParameterSpec::idOf (p); }

    // A caption sits at its knob's x and width, 24 high, its top 12 pixels
    // above the knob's bottom edge.
    juce::Rectangle<int> captionUnder (juce::Rectangle<int> knob)
    {
        return { knob.getX(), knob.getBottom() - 12, knob.getWidth(), 24 };
    }

    const juce::Rectangle<int> presetBarBounds { 272, 88, 448, 40 };

    // The preset bar's, list's and flash's look and timing. The fields marked
    // unused have no reader.
    vyrnox::presets::Controller::Style makePresetStyle()
    {
        vyrnox::presets::Controller::Style style;
        style.background     = juce::Colour (0xff383838);
        style.outlineColour  = juce::Colours::transparentBlack;
        style.outlineWidth   = 0.0f;
        style.cornerRadius   = 12.0f;
        style.textColour     = juce::Colour (0xfff2f0e9);
        style.extraColour1   = juce::Colours::transparentBlack;      // unused
        style.extraColour2   = juce::Colours::transparentBlack;      // unused
        style.extraColour3   = juce::Colours::transparentBlack;      // unused
        style.extraColour4   = juce::Colours::transparentBlack;      // unused
        style.extraColour5   = juce::Colours::white;                 // unused
        style.menuAccent     = juce::Colour (0xff4c4c4c);
        style.menuSelected   = juce::Colour (0xff1c1c1c);
        style.menuHover      = juce::Colour (0xff8e8e8e);
        style.menuSeparator  = juce::Colours::black;
        style.rowHeight      = 28;
        style.maxVisibleRows = 15;
        style.extraInt       = 150;                                  // unused
        style.reopenGuardMs  = 220;
        style.flashPeakAlpha = 0.4f;
        style.flashFadeInMs  = 50;
        style.flashFadeOutMs = 300;
        style.extraFloat1    = 21.0f;                                // unused
        style.extraFloat2    = 21.0f;                                // unused
        return style;
    }

    vyrnox::presets::Controller::Options makePresetOptions()
    {
        vyrnox::presets::Controller::Options options;
        options.fileExtension = ".vyr";
        options.separator = "/";
        options.isReadOnly = nullptr;       // the provider's own rule decides
        return options;
    }

    // The info button is a 96 x 32 box narrowed by 8 pixels, its height scaled
    // in proportion: 88 x 29.
    juce::Rectangle<int> infoButtonBounds()
    {
        constexpr int boxWidth = 96, boxHeight = 32, narrowing = 8;
        constexpr int width = boxWidth - narrowing;
        return { 736, 40, width, juce::roundToInt ((double) boxHeight * width / boxWidth) };
    }
}

//==============================================================================
// The painting that lies over the top bar's controls: the current tab's dot, the
// logo over the info button and the icon over the TUNER button. A child of its
// own rather than paintOverChildren, so that whatever is raised above it later
// (the developer panel, the overlays, a dialog's dimming) covers it as well.
class QorvaneAudioProcessorEditor::DecorationLayer : public juce::Component
{
public:
    explicit DecorationLayer (QorvaneAudioProcessorEditor& ownerEditor) : owner (ownerEditor)
    {
        setInterceptsMouseClicks (false, false);
        setWantsKeyboardFocus (false);
    }

    void paint (juce::Graphics& g) override
    {
        // The layer sits at the editor's origin, so its coordinates are the editor's.
        owner.paintDecorations (g);
    }

private:
    QorvaneAudioProcessorEditor& owner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DecorationLayer)
};

//==============================================================================
namespace
{
    std::function<void()>& pagesBuiltHook()
    {
        static std::function<void()> hook;
        return hook;
    }
}

void QorvaneAudioProcessorEditor::setPagesBuiltHookForTesting (std::function<void()> hook)
{
    pagesBuiltHook() = std::move (hook);
}

QorvaneAudioProcessorEditor::QorvaneAudioProcessorEditor (QorvaneAudioProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    // Taken before any page reads the state: a restore that ends on another
    // thread while the pages are built moves the count, and the first tick
    // shows it.
    restoresShown = processor.getCompletedRestoreCount();

    auto& tree = processor.getValueTreeState();

    // No caption: the tuning-fork icon is painted over the button.
    tunerButton.setButtonText ({});

    // The pages' large pictures decode on the loader's threads: the first
    // page's while the editor is built, the other pages' once the editor has
    // been painted. The background shows only in the top bar: renderBackground
    // decodes the rows it needs and never the whole picture.
    pictureLoader = std::make_unique<TabView::PictureLoader>();
    backgroundImage = loadEmbeddedImage (backgroundResourceName);

    logoImage = loadEmbeddedImage ("vyrnox_logo_png");
    tunerIcon = loadEmbeddedImage ("TUNER_ICON_png");

    masterKnobLookAndFeel = std::make_unique<MasterKnobLookAndFeel>();

    presetProvider = std::make_unique<PresetImpl> (*this, processor);
    presetProvider->onApplied = [this]
    {
        startPresetBarFlash();
        refreshAllViews();
    };

    // A save changes nothing that plays; the flash is the sign that it happened.
    presetProvider->onSaved = [this] { startPresetBarFlash(); };

    presetController = std::make_unique<vyrnox::presets::Controller> (*presetProvider, *this, makePresetStyle(), makePresetOptions());
    auto& presetBar = presetController->getBar();
    addAndMakeVisible (presetBar);

    // The bar itself only, not its buttons: a click on a button does not flash it.
    presetBar.addMouseListener (this, false);

    presetBarLookAndFeel = std::make_unique<PresetBarLNF>();
    presetBar.setLookAndFeel (presetBarLookAndFeel.get());

    // No hook changes the list or the flash; the bar shows what the processor
    // says is playing, read back after every rescan.
    vyrnox::presets::Controller::Hooks hooks;
    hooks.readCurrentPreset = [this]
    {
        return vyrnox::presets::Controller::CurrentPreset { processor.getCurrentPresetPath(), processor.presetModified.load() };
    };
    presetController->setHooks (std::move (hooks));

    syncPresetBarFromProcessor();

    // The four pages.
    pedalsView = std::make_unique<PedalsView> (processor);
    ampView = std::make_unique<AmpView> (processor);
    cabView = std::make_unique<CabView> (processor, *masterKnobLookAndFeel);
    sfxView = std::make_unique<SFXView> (processor);

    const int firstTab = juce::jlimit (0, 3, (int) tree.state.getProperty (PluginState::lastTabProperty, 1));

    for (int i = 0; i < 4; ++i)
    {
        auto& page = *getPage (i);
        addAndMakeVisible (page);

        if (i == firstTab)
            pictureLoader->decodeSoon (page.getPicturesToShow());

        pictureLoader->decodeLater (page.getPictures());
    }

    // Hidden until the g key shows it over the amps page.
    devPanel = std::make_unique<Amp7170DevPanel> (processor);
    addChildComponent (*devPanel);

    for (size_t i = 0; i < tabButtons.size(); ++i)
    {
        addAndMakeVisible (*tabButtons[i]);
        tabButtons[i]->setIcons (loadEmbeddedImage (tabIconNames[i][0]), loadEmbeddedImage (tabIconNames[i][1]));
    }

    addAndMakeVisible (tunerButton);
    tunerButton.setLookAndFeel (&getPresetSelectorButtonLookAndFeel());
    tunerButton.setClickingTogglesState (true);
    tunerButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    tunerButton.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    tunerButton.onClick = [this] { toggleTuner(); };
    registerHover (tunerButton, true);

    // A click leaves the keys where they were: Return is the host's, not a
    // second press of the button last clicked.
    for (auto* button : { &tunerButton, &monoStereoButton })
    {
        button->setWantsKeyboardFocus (false);
        button->setMouseClickGrabsKeyboardFocus (false);
    }

    registerHover (monoStereoButton, true);

    registerHover (infoButton, false);
    addAndMakeVisible (infoButton);
    infoButton.setClickingTogglesState (false);
    infoButton.setLookAndFeel (&getNoDrawLookAndFeel());
    infoButton.setWantsKeyboardFocus (false);
    infoButton.setMouseClickGrabsKeyboardFocus (false);
    infoButton.onClick = [this] { toggleInfoCard(); };

    setWantsKeyboardFocus (true);

    setupMasterKnob (inputKnob, inputCaption, "INPUT");
    setupMasterKnob (gateKnob, gateCaption, "GATE");
    setupMasterKnob (outputKnob, outputCaption, "OUTPUT");

    const auto valueText = [&tree] (Param param)
    {
        auto* parameter = tree.getParameter (idOf (param));
        return [parameter]() -> juce::String { return parameter != nullptr ? parameter->getCurrentValueAsText() : juce::String(); };
    };

    inputValueLabel = std::make_unique<SliderValueLabel> (inputKnob, inputCaption, valueText (Param::inputGain), true, "INPUT", 1.5, 0.15);
    gateValueLabel = std::make_unique<SliderValueLabel> (gateKnob, gateCaption, valueText (Param::gateThreshold), true, "GATE", 1.5, 0.15);
    outputValueLabel = std::make_unique<SliderValueLabel> (outputKnob, outputCaption, valueText (Param::outputGain), true, "OUTPUT", 1.5, 0.15);

    latchHoverWhileDragging (inputKnob);
    latchHoverWhileDragging (gateKnob);
    latchHoverWhileDragging (outputKnob);

    addAndMakeVisible (monoStereoButton);
    monoStereoButton.setClickingTogglesState (true);
    monoStereoButton.setLookAndFeel (&getPresetSelectorButtonLookAndFeel());
    monoStereoButton.getProperties().set ("suppressToggleOverlay", true);
    monoStereoButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    monoStereoButton.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    updateMonoStereoButton();
    monoStereoButton.onClick = [this, &tree]
    {
        const bool stereo = monoStereoButton.getToggleState();

        if (auto* mode = dynamic_cast<juce::AudioParameterChoice*> (tree.getParameter (idOf (Param::monoStereoMode))))
        {
            mode->beginChangeGesture();
            mode->setValueNotifyingHost (mode->convertTo0to1 (stereo ? 1.0f : 0.0f));
            mode->endChangeGesture();
        }

        monoStereoButton.setButtonText (stereo ? "S" : "M");
    };
    tree.addParameterListener (idOf (Param::monoStereoMode), this);

    // Above every top-bar control, below anything raised later.
    decorations = std::make_unique<DecorationLayer> (*this);
    addAndMakeVisible (*decorations);

    for (size_t i = 0; i < tabButtons.size(); ++i)
    {
        auto* tab = tabButtons[i];
        const auto bypassID = idOf (tabBypassParameters[i]);

        tab->onClick = [this, i] { selectTab ((int) i); };
        tab->onSecondaryClick = [this, bypassID] { toggleTabBypass (bypassID); };
        tab->onDoubleClick = [tab]
        {
            if (tab->onSecondaryClick)
                tab->onSecondaryClick();
        };
    }

    refreshTabBypassMarks();

    const auto attach = [&tree] (Param param, InteractiveSlider& knob)
    {
        // Host automation reaches the knob through the attachment's poll, never
        // through a message posted from the audio thread.
        auto attachment = makeParameterAttachment<SliderParameterAttachment> (tree, idOf (param), knob);

        // Alt-click and double-click bring the knob back to its parameter's default.
        if (auto* parameter = tree.getParameter (idOf (param)))
            knob.setDoubleClickReturnValue (true, (double) parameter->convertFrom0to1 (parameter->getDefaultValue()));

        return attachment;
    };

    inputAttachment = attach (Param::inputGain, inputKnob);
    outputAttachment = attach (Param::outputGain, outputKnob);
    gateAttachment = attach (Param::gateThreshold, gateKnob);

    for (auto param : listenedParameters)
        tree.addParameterListener (idOf (param), this);

    processor.addChangeListener (this);

    if (pagesBuiltHook() != nullptr)
        pagesBuiltHook()();

    watchStateRestores();

    auto& state = tree.state;

    if (state.isValid() && ! state.hasProperty (PluginState::shortcutsProperty))
        setShortcutsEnabled (state, true);

    selectTab (firstTab);
    updateAmpChannel();
    updateDevPanelVisibility();
    ampView->updatePowerAmpLabel();
    ampView->repaint();
    refreshTabBypassMarks();
    sfxView->updateDelayTimeKnob();

    lastTickMs = juce::Time::getMillisecondCounter();
    startTimer (16);
    setSize (editorWidth, editorHeight);
}

QorvaneAudioProcessorEditor::~QorvaneAudioProcessorEditor()
{
    // Its threads stop before anything else goes.
    pictureLoader.reset();

    // An instance must not stay muted, with its tuner thread running, once its
    // window is gone.
    closeTunerForTeardown();

    stopTimer();

    for (auto& host : dialogStack)
    {
        host->setLookAndFeel (nullptr);
        removeChildComponent (host.get());
    }

    dialogStack.clear();

    for (auto* c : std::initializer_list<juce::Component*> { &tunerButton, &monoStereoButton, &infoButton,
                                                             &inputKnob, &gateKnob, &outputKnob })
        c->setLookAndFeel (nullptr);

    auto& tree = processor.getValueTreeState();
    tree.removeParameterListener (idOf (Param::monoStereoMode), this);

    for (auto param : listenedParameters)
        tree.removeParameterListener (idOf (param), this);

    processor.removeChangeListener (this);

    if (presetController != nullptr)
        presetController->getBar().removeMouseListener (this);

    // A knob held now ends its drag as it dies, with nothing of the editor left
    // to run. The value labels would hand the knobs' callbacks back, so they go
    // first.
    inputValueLabel.reset();
    gateValueLabel.reset();
    outputValueLabel.reset();
    clearControlCallbacks (*this);
}

//==============================================================================
void QorvaneAudioProcessorEditor::setupMasterKnob (InteractiveSlider& knob, juce::Label& caption, const juce::String& text)
{
    addAndMakeVisible (knob);
    knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    knob.setLookAndFeel (masterKnobLookAndFeel.get());
    registerHover (knob, false);

    // -3pi/4 .. 3pi/4 around twelve o'clock, written with positive angles.
    knob.setRotaryParameters (juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f, true);

    addAndMakeVisible (caption);
    caption.setJustificationType (juce::Justification::centred);
    caption.setText (text, juce::dontSendNotification);
    caption.setColour (juce::Label::textColourId, juce::Colours::white);
    caption.setFont (makeMontserratMediumFont (18.0f));
}

void QorvaneAudioProcessorEditor::latchHoverWhileDragging (InteractiveSlider& knob)
{
    // Runs after the value label has taken its handlers, so both run.
    auto previousStart = knob.onDragStart;
    auto previousEnd = knob.onDragEnd;

    knob.onDragStart = [previousStart, &knob]
    {
        if (previousStart)
            previousStart();

        setHoverLatched (knob, true);
    };

    knob.onDragEnd = [previousEnd, &knob]
    {
        if (previousEnd)
            previousEnd();

        setHoverLatched (knob, knob.isMouseOver (true));
    };
}

TabView* QorvaneAudioProcessorEditor::getPage (int index) const noexcept
{
    switch (index)
    {
        case 0:  return pedalsView.get();
        case 1:  return ampView.get();
        case 2:  return cabView.get();
        case 3:  return sfxView.get();
        default: return nullptr;
    }
}

//==============================================================================
void QorvaneAudioProcessorEditor::resized()
{
    const int w = getWidth(), h = getHeight();

    renderBackground();

    inputMeterBounds = { 48, 40, 8, 88 };
    outputMeterBounds = { 936, 40, 8, 88 };

    const juce::Rectangle<int> inputKnobBounds { 72, 34, 88, 88 }, gateKnobBounds { 168, 34, 88, 88 },
                               outputKnobBounds { 840, 34, 88, 88 };

    const std::pair<juce::Component*, juce::Rectangle<int>> topBar[] = {
        { &inputKnob,        inputKnobBounds },
        { &inputCaption,     captionUnder (inputKnobBounds) },
        { &gateKnob,         gateKnobBounds },
        { &gateCaption,      captionUnder (gateKnobBounds) },
        { &outputKnob,       outputKnobBounds },
        { &outputCaption,    captionUnder (outputKnobBounds) },
        { &monoStereoButton, { 784, 88, 40, 40 } },
        { &tunerButton,      { 736, 88, 40, 40 } },
        { &infoButton,       infoButtonBounds() },
        { presetController != nullptr ? &presetController->getBar() : nullptr, presetBarBounds },
        { &pedalsTab,        { 336, 40, 48, 32 } },
        { &ampsTab,          { 416, 40, 64, 32 } },
        { &cabsTab,          { 512, 40, 48, 32 } },
        { &sfxTab,           { 592, 40, 64, 32 } },
    };

    for (const auto& [component, bounds] : topBar)
        if (component != nullptr)
            component->setBounds (bounds);

    const int top = juce::jmin (h, topBarHeight);

    for (auto* page : std::initializer_list<TabView*> { pedalsView.get(), ampView.get(), cabView.get(), sfxView.get() })
        if (page != nullptr)
            page->setBounds (0, top, w, h - top);

    if (sfxView != nullptr)
    {
        sfxView->updateStereoModeButton();
        sfxView->resized();
    }

    if (decorations != nullptr)
        decorations->setBounds (0, 0, w, top);

    for (auto* catcher : { tunerClickCatcher.get(), infoClickCatcher.get() })
        if (catcher != nullptr)
            catcher->setBounds (0, 0, w, h);

    if (tuner != nullptr)
        tuner->setBounds ((w - TunerComponent::cardWidth) / 2, (h - TunerComponent::cardHeight) / 2,
                          TunerComponent::cardWidth, TunerComponent::cardHeight);

    if (infoCard != nullptr)
    {
        const auto info = infoButton.getBounds();
        infoCard->setBounds (info.getX() + info.getWidth() / 2 - infoCardWidth / 2, info.getBottom() + infoCardGap,
                             infoCardWidth, infoCardHeight);
    }

    if (devPanel != nullptr)
        devPanel->setBounds (Amp7170DevPanel::boundsIn (w, h));

    // Which shrinks the panel to nothing while it is not shown.
    updateDevPanelVisibility();
    updateMonoStereoButton();

    for (auto& host : dialogStack)
        host->setBounds (0, 0, w, h);

    raiseOverlays();
}

void QorvaneAudioProcessorEditor::renderBackground()
{
    const int w = getWidth(), h = getHeight();

    if (! backgroundImage.isValid() || w < 1 || h < 1)
    {
        cachedBackground = {};
        return;
    }

    // Only the band above the pages shows, and every editor of this size
    // draws the same one: one render, held by the image cache while any
    // editor draws it.
    const int band = juce::jmin (h, topBarHeight + backgroundRowsUnderPages);
    const auto renderKey = (juce::String (backgroundResourceName) + " rendered at " + juce::String (w) + " x "
                            + juce::String (h)).hashCode64();

    if (auto rendered = juce::ImageCache::getFromHashCode (renderKey); rendered.isValid())
    {
        cachedBackground = rendered;
        return;
    }

    // Scaled to cover the whole editor, centred: the image's surplus in one
    // direction is cut off equally at both ends.
    const double iw = backgroundImage.getWidth(), ih = backgroundImage.getHeight();
    const double aspect = (double) w / (double) h;

    const auto source = iw / ih > aspect
                          ? juce::Rectangle<double> ((iw - ih * aspect) / 2.0, 0.0, ih * aspect, ih)
                          : juce::Rectangle<double> (0.0, (ih - iw / aspect) / 2.0, iw, iw / aspect);
    const auto s = source.toNearestInt();

    // The picture's rows down to the last one the band maps to: drawn with the
    // same transform, they give the band the pixels the whole picture gives.
    const auto rowsShown = std::ceil ((double) s.getY() + (double) band * (double) s.getHeight() / (double) h);
    const auto resource = getEmbeddedResource (backgroundResourceName);
    const auto top = TabView::decodeTopRows (resource.data, resource.size, (int) rowsShown + backgroundResamplingRows);

    if (! top.isValid())
    {
        cachedBackground = {};
        return;
    }

    juce::Image scaled (juce::Image::ARGB, w, band, true);

    {
        juce::Graphics g (scaled);
        g.fillAll (juce::Colours::black);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (top, 0, 0, w, h, s.getX(), s.getY(), s.getWidth(), s.getHeight());
    }

    juce::ImageCache::addImageToCache (scaled, renderKey);
    cachedBackground = scaled;
}
