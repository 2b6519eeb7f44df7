#include "QorvaneAudioProcessorEditor.h"

#include "Palette.h"
#include "UiAnimations.h"
#include "X11EventQueueWake.h"

#include "parameters/ParameterTable.h"
#include "presets/Controller.h"
#include "presets/PresetBar.h"
#include "presets/PresetImpl.h"
#include "processor/PluginState.h"
#include "processor/QorvaneAudioProcessor.h"
#include "views/Amp7170DevPanel.h"
#include "views/CabView.h"
#include "views/PedalsView.h"
#include "views/SFXView.h"

#include <cmath>

namespace
{
    constexpr float meterCorner = 3.0f;
    constexpr int tabDotDiameter = 8;
    constexpr int tabDotGap = 8;                 // between the dot and the top of its tab
    constexpr int tabStripRepaintMargin = 32;    // above and below the tabs: covers the dots
    constexpr float tunerIconSize = 24.0f;
    constexpr float infoHoverShade = 0.8f;

    // The editor's own flash over the preset bar after a load: this grey, from
    // this alpha down to nothing over this many milliseconds.
    const juce::Colour presetBarFlashColour { 0xff7a7a7a };
    constexpr float presetBarFlashAlpha = 0.3f;
    constexpr juce::uint32 presetBarFlashMs = 300;
    constexpr float presetBarFlashCorner = 12.0f;

    juce::uint8 alphaByte (float alpha)
    {
        if (! (alpha > 0.0f))
            return 0;

        return alpha >= 1.0f ? (juce::uint8) 255 : (juce::uint8) juce::roundToInt (alpha * 255.0f);
    }

    // Pixels of a meter box that its level fills, counted from the bottom.
    int meterFill (juce::Rectangle<int> box, float level)
    {
        const float proportion = std::isfinite (level) ? juce::jlimit (0.0f, 1.0f, level) : 0.0f;
        return juce::jmin (box.getHeight(), juce::roundToInt ((float) box.getHeight() * proportion));
    }

    float rawValue (QorvaneAudioProcessor& processor, Param param, float fallback)
    {
        const auto* raw = processor.getValueTreeState().getRawParameterValue (ParameterSpec::idOf (param));
        return raw != nullptr ? raw->load() : fallback;
    }

    bool isSwitchOn (QorvaneAudioProcessor& processor, Param param)
    {
        return rawValue (processor, param, 0.0f) > 0.5f;
    }
}

//==============================================================================
void QorvaneAudioProcessorEditor::parameterChanged (const juce::String& parameterID, float)
{
    // Any thread, the audio thread under host automation: this only compares
    // the ID with constant texts and raises flags; no message is posted, nothing
    // is allocated or locked, no component is touched. The timer runs the
    // refreshes. Listened IDs without a row (cabBypass and the effects' on
    // switches) raise nothing.
    struct Route { Param param; RefreshRow row, alsoRow; };

    static constexpr Route routes[] = {
        { Param::channelSwitch,             refreshAmpChannel,     numRefreshRows },
        { Param::kleanPowerAmp6L6,          refreshPowerAmpLabel,  numRefreshRows },
        { Param::amp7170PowerAmp6L6,        refreshPowerAmpLabel,  numRefreshRows },
        { Param::chorusRackPrePost,         refreshChorusPosition, numRefreshRows },
        { Param::tabBypassPedals,           refreshTabBypass,      numRefreshRows },
        { Param::tabBypassAmp,              refreshTabBypass,      refreshAmpBypassLamp },
        { Param::tabBypassCab,              refreshTabBypass,      numRefreshRows },
        { Param::tabBypassSfx,              refreshTabBypass,      numRefreshRows },
        { Param::cab1On,                    refreshCabBlend,       numRefreshRows },
        { Param::cab2On,                    refreshCabBlend,       numRefreshRows },
        { Param::cabEqBypass,               refreshEqToggles,      numRefreshRows },
        { Param::unmudOn,                   refreshEqToggles,      numRefreshRows },
        { Param::delayRackStereoMode,       refreshDelayStereo,    numRefreshRows },
        { Param::monoStereoMode,            refreshMonoStereo,     numRefreshRows },
        { Param::delayRackSync,             refreshDelayTimeKnob,  numRefreshRows },
        { Param::overdrivePedalVintageMode, refreshPedals,         numRefreshRows },
        { Param::delayRackTime,             refreshDelayTimeKnob,  numRefreshRows },
        { Param::delayRackDivision,         refreshDelayTimeKnob,  numRefreshRows },
    };

    for (const auto& route : routes)
    {
        if (parameterID == ParameterSpec::idOf (route.param))
        {
            pendingRefreshes[(size_t) route.row].store (true, std::memory_order_release);

            if (route.alsoRow != numRefreshRows)
                pendingRefreshes[(size_t) route.alsoRow].store (true, std::memory_order_release);

            return;
        }
    }
}

void QorvaneAudioProcessorEditor::runPendingRefreshes()
{
    for (int row = 0; row < numRefreshRows; ++row)
    {
        if (! pendingRefreshes[(size_t) row].exchange (false, std::memory_order_acq_rel))
            continue;

        switch (static_cast<RefreshRow> (row))
        {
            case refreshAmpChannel:
                updateAmpChannel();
                break;

            case refreshPowerAmpLabel:
                if (ampView != nullptr)
                {
                    ampView->updatePowerAmpLabel();
                    ampView->repaint();
                }
                break;

            case refreshChorusPosition:
                if (sfxView != nullptr)
                    sfxView->repaintChorusPositionSwitch();
                break;

            case refreshTabBypass:
                refreshTabBypassMarks();
                break;

            case refreshAmpBypassLamp:
                // The amp page's power lamp shows the amp bypass.
                if (ampView != nullptr)
                    ampView->repaint();
                break;

            case refreshCabBlend:
                if (cabView != nullptr)
                {
                    cabView->updateBlendForCabSwitches();
                    cabView->updateBlendSlider();
                }
                break;

            case refreshEqToggles:
                if (cabView != nullptr)
                {
                    cabView->updateEqToggle();
                    cabView->updateEqCardState();
                    cabView->repaint (cabView->getEqSwitchBounds());
                    cabView->repaint (cabView->getUnmudSwitchBounds());
                }
                break;

            case refreshDelayStereo:
                if (sfxView != nullptr)
                    sfxView->updateStereoModeButton();
                break;

            case refreshMonoStereo:
                updateMonoStereoButton();
                break;

            case refreshDelayTimeKnob:
                if (sfxView != nullptr)
                    sfxView->updateDelayTimeKnob();
                break;

            case refreshPedals:
                if (pedalsView != nullptr)
                    pedalsView->repaint();
                break;

            case numRefreshRows:
                break;
        }
    }
}

void QorvaneAudioProcessorEditor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &processor)
        return;

    syncPresetBarFromProcessor();

    if (cabView != nullptr)
    {
        cabView->updateEqCardState();
        cabView->repaint();
    }
}

void QorvaneAudioProcessorEditor::timerCallback()
{
    // Window events that one of JUCE's own round trips left in Xlib's queue
    // are taken now, not when the pointer next moves.
    X11EventQueueWake::wakeIfEventsWait();

    // A restored state first: the rows its parameter changes raised then find
    // the views already in step with it.
    runPendingFullRefresh();
    runPendingRefreshes();

    // The cabinet slots' impulse-response loading and the meters' decay while
    // no audio arrives.
    processor.serviceEditorTick();

    syncPresetBarFromProcessor();

    const auto now = juce::Time::getMillisecondCounter();

    const int inputs = processor.getTotalNumInputChannels();
    const int outputs = processor.getTotalNumOutputChannels();

    if (inputs != knownInputChannels || outputs != knownOutputChannels)
    {
        knownInputChannels = inputs;
        knownOutputChannels = outputs;

        if (sfxView != nullptr)
        {
            sfxView->updateStereoModeButton();
            sfxView->resized();
        }

        updateMonoStereoButton();
    }

    // The counter wraps: the difference is taken in 32 bits and read signed.
    const double dt = lastTickMs == 0 ? 1.0 / 60.0
                                      : juce::jlimit (0.0, 0.1, (double) static_cast<juce::int32> (now - lastTickMs) / 1000.0);
    lastTickMs = now;

    tickHoverAmounts (dt);
    tickClickFlashes();
    tickCrossfades();

    for (auto* label : { inputValueLabel.get(), gateValueLabel.get(), outputValueLabel.get() })
        if (label != nullptr)
            label->tick (now);

    if (sfxView != nullptr && sfxView->isVisible())
        sfxView->tick (now);

    runFirstPresetRescanWhenReady();

    updateMeters();

    if (presetController != nullptr && presetBarFlashStartMs != 0)
        repaint (presetController->getBar().getBounds());

    if (cabView != nullptr && cabView->isVisible())
        cabView->tick (now, processor.unmudActivity.load (std::memory_order_relaxed));
}

void QorvaneAudioProcessorEditor::runFirstPresetRescanWhenReady()
{
    // The processor writes the factory presets on its own first tick; until
    // then the list would hold only the fallback entry.
    if (! pendingFirstRescan || presetController == nullptr || presetProvider == nullptr)
        return;

    const auto root = presetProvider->getPresetRoot();

    if (root.getFullPathName().isEmpty())
        return;

    const auto defaultPreset = root.getChildFile ("Factory").getChildFile ("Default.vyr");

    if (defaultPreset.getFullPathName().isEmpty() || ! defaultPreset.existsAsFile())
        return;

    presetController->rescanAndReselect();
    syncPresetBarFromProcessor();
    pendingFirstRescan = false;
}

void QorvaneAudioProcessorEditor::updateMeters()
{
    // Each box on its own, and only when its drawn height changes: a meter
    // resting at zero costs no painting.
    const auto update = [this] (juce::Rectangle<int> box, float level, int& lastFill)
    {
        if (box.isEmpty())
            return;

        const int fill = meterFill (box, level);

        if (fill != lastFill)
        {
            lastFill = fill;
            repaint (box);
        }
    };

    update (inputMeterBounds, processor.inputMeter.load (std::memory_order_relaxed), lastInputMeterFill);
    update (outputMeterBounds, processor.outputMeter.load (std::memory_order_relaxed), lastOutputMeterFill);
}

//==============================================================================
void QorvaneAudioProcessorEditor::setShortcutsEnabled (juce::ValueTree& state, bool enabled)
{
    if (state.isValid())
        state.setProperty (PluginState::shortcutsProperty, enabled, nullptr);
}

bool QorvaneAudioProcessorEditor::areShortcutsEnabled (const juce::ValueTree& state)
{
    return (bool) state.getProperty (PluginState::shortcutsProperty, true);
}

void QorvaneAudioProcessorEditor::selectTab (int tabIndex)
{
    currentTab = tabIndex;

    auto& state = processor.getValueTreeState().state;

    if (state.isValid())
        state.setProperty (PluginState::lastTabProperty, tabIndex, nullptr);

    pedalsView->setVisible (tabIndex == 0);
    ampView->setVisible (tabIndex == 1);
    cabView->setVisible (tabIndex == 2);
    sfxView->setVisible (tabIndex == 3);

    juce::Rectangle<int> strip;

    for (size_t i = 0; i < tabButtons.size(); ++i)
    {
        auto* tab = tabButtons[i];
        tab->setSelected ((int) i == tabIndex);
        tab->repaint();

        if (! tab->getBounds().isEmpty())
            strip = strip.isEmpty() ? tab->getBounds() : strip.getUnion (tab->getBounds());
    }

    updateDevPanelVisibility();

    if (! strip.isEmpty())
        repaint (strip.getX(), strip.getY() - tabStripRepaintMargin,
                 juce::jmax (0, strip.getWidth()), juce::jmax (0, strip.getHeight() + 2 * tabStripRepaintMargin));
}

void QorvaneAudioProcessorEditor::refreshTabBypassMarks()
{
    const std::pair<TabButton*, Param> marks[] = {
        { &cabsTab,   Param::tabBypassCab },
        { &pedalsTab, Param::tabBypassPedals },
        { &sfxTab,    Param::tabBypassSfx },
        { &ampsTab,   Param::tabBypassAmp },
    };

    for (const auto& [tab, param] : marks)
    {
        tab->setBypassed (isSwitchOn (processor, param));
        tab->repaint();
    }
}

void QorvaneAudioProcessorEditor::updateAmpChannel()
{
    if (ampView != nullptr)
    {
        ampView->bindChannelControls (isSwitchOn (processor, Param::channelSwitch));
        ampView->updatePowerAmpLabel();
        ampView->resized();
        ampView->repaint();
    }

    updateDevPanelVisibility();
}

void QorvaneAudioProcessorEditor::updateDevPanelVisibility()
{
    if (devPanel != nullptr)
    {
        const bool shown = devPanelToggled && currentTab == 1 && isSwitchOn (processor, Param::channelSwitch);
        devPanel->setVisible (shown);

        if (shown)
        {
            const auto area = Amp7170DevPanel::boundsIn (getWidth(), getHeight());
            devPanel->setBounds (area);
            devPanel->toFront (false);
            repaint (area);
        }
        else
        {
            devPanel->setBounds ({});
        }
    }

    // Whatever raised the panel, the overlays and dialogs stay above it.
    raiseOverlays();
}

void QorvaneAudioProcessorEditor::updateMonoStereoButton()
{
    const bool enabled = processor.getTotalNumInputChannels() >= 2 && processor.getTotalNumOutputChannels() >= 2;
    // Read as the processor reads it, so the button shows the mode that plays;
    // a NaN a host leaves reads as "MO" there too.
    const bool on = enabled && isSwitchOn (processor, Param::monoStereoMode);

    monoStereoButton.setEnabled (enabled);
    monoStereoButton.setToggleState (on, juce::dontSendNotification);
    monoStereoButton.setButtonText (on ? "S" : "M");
}

void QorvaneAudioProcessorEditor::runPendingFullRefresh()
{
    const bool restoreFinished = processor.getCompletedRestoreCount() != restoresShown;

    if (pendingFullRefresh.exchange (false, std::memory_order_acq_rel) || restoreFinished)
        refreshAllViews();
}

void QorvaneAudioProcessorEditor::refreshAllViews()
{
    pendingFullRefresh.store (false, std::memory_order_release);
    restoresShown = processor.getCompletedRestoreCount();
    processor.markCabEqDirty();

    refreshTabBypassMarks();
    updateAmpChannel();

    if (ampView != nullptr)
    {
        ampView->updatePowerAmpLabel();
        ampView->repaint();
    }

    if (sfxView != nullptr)
        sfxView->updateDelayTimeKnob();

    if (cabView != nullptr)
    {
        // The restored blend stands: the page's blend memory follows it
        // instead of writing its own memory over it.
        cabView->followRestoredBlend();
        cabView->updateBlendSlider();

        // The selectors show what the restored slots play, user entries
        // included, not what they showed before; a user bank still loading
        // would replace the restored one when it ends.
        cabView->cancelUserIRLoads();
        cabView->refreshSelectors();
        cabView->updateEqToggle();
        cabView->repaint (cabView->getEqSwitchBounds());
        cabView->updateEqCardState();
    }

    repaint();
}

void QorvaneAudioProcessorEditor::startPresetBarFlash()
{
    // 0 means no flash, so a counter reading of 0 counts as 1. The clock is
    // the animations' own, which tests may set.
    presetBarFlashStartMs = juce::jmax ((juce::uint32) 1, UiAnimationDetail::getClockMs());

    if (presetController != nullptr)
        repaint (presetController->getBar().getBounds());
}

void QorvaneAudioProcessorEditor::syncPresetBarFromProcessor()
{
    auto path = processor.getCurrentPresetPath().trim();

    if (path.isEmpty())
        path = "Factory/Default";

    const bool dirty = processor.presetModified.load();

    if (presetController == nullptr)
        return;

    // The controller is also compared, not only what was pushed last: a load
    // names the preset as it was asked for ("user/lead"), while the processor
    // holds the file's own spelling, and the bar must show the processor's.
    const bool controllerAgrees = presetController->getCurrentName() == path && presetController->isModified() == dirty;

    if (path != lastPresetPath || dirty != lastPresetDirty || ! controllerAgrees)
    {
        lastPresetPath = path;
        lastPresetDirty = dirty;
        presetController->setCurrentPreset (path, dirty);
    }
}

void QorvaneAudioProcessorEditor::mouseDown (const juce::MouseEvent& e)
{
    // The editor listens to the preset bar itself, not to its buttons.
    if (presetController != nullptr && e.eventComponent == &presetController->getBar())
    {
        presetBarFlashStartMs = juce::jmax ((juce::uint32) 1, UiAnimationDetail::getClockMs());
        repaint (presetController->getBar().getBounds());
    }
}

//==============================================================================
void QorvaneAudioProcessorEditor::paint (juce::Graphics& g)
{
    // Shown at last: the hidden pages' pictures may decode once this frame is drawn.
    if (pictureLoader != nullptr)
        pictureLoader->startDeferredAfterThisMessage();

    // The background is rendered for the top bar only; the pages cover the rest.
    if (cachedBackground.isValid())
    {
        g.drawImageAt (cachedBackground, 0, 0);
        g.setColour (juce::Colours::black);
        g.fillRect (getLocalBounds().withTrimmedTop (cachedBackground.getHeight()));
    }
    else
    {
        g.fillAll (juce::Colours::black);
    }

    // The heights the timer last measured, so that what is drawn is what it
    // compares against; before the first tick, the current levels.
    const auto drawnLevel = [] (juce::Rectangle<int> box, int fill, float current)
    {
        return fill >= 0 && box.getHeight() > 0 ? (float) fill / (float) box.getHeight() : current;
    };

    drawLevelMeter (g, inputMeterBounds, drawnLevel (inputMeterBounds, lastInputMeterFill, processor.inputMeter.load()));
    drawLevelMeter (g, outputMeterBounds, drawnLevel (outputMeterBounds, lastOutputMeterFill, processor.outputMeter.load()));
}

void QorvaneAudioProcessorEditor::drawLevelMeter (juce::Graphics& g, juce::Rectangle<int> box, float level) const
{
    if (box.isEmpty())
        return;

    g.setColour (Palette::field);
    g.fillRoundedRectangle (box.toFloat(), meterCorner);

    const int fill = meterFill (box, level);

    if (fill > 0)
    {
        g.setColour (juce::Colours::white);
        g.fillRoundedRectangle (box.withTop (box.getBottom() - fill).toFloat(), meterCorner);
    }
}

void QorvaneAudioProcessorEditor::drawTabDot (juce::Graphics& g, const TabButton& tab, bool selected) const
{
    if (! selected)
        return;

    const auto b = tab.getBounds();
    g.setColour (juce::Colours::white);
    g.fillEllipse ((float) (b.getX() + b.getWidth() / 2 - tabDotDiameter / 2), (float) (b.getY() - tabDotDiameter - tabDotGap),
                   (float) tabDotDiameter, (float) tabDotDiameter);
}

void QorvaneAudioProcessorEditor::paintDecorations (juce::Graphics& g)
{
    if (presetController != nullptr && presetBarFlashStartMs != 0)
    {
        // The counter wraps: the difference is taken in 32 bits.
        const auto elapsed = UiAnimationDetail::getClockMs() - presetBarFlashStartMs;

        if (elapsed < presetBarFlashMs)
        {
            const float alpha = juce::jlimit (0.0f, 1.0f, 1.0f - (float) elapsed / (float) presetBarFlashMs) * presetBarFlashAlpha;
            g.setColour (presetBarFlashColour.withAlpha (alphaByte (alpha)));
            g.fillRoundedRectangle (presetController->getBar().getBounds().toFloat(), presetBarFlashCorner);
        }
        else
        {
            presetBarFlashStartMs = 0;
        }
    }

    for (size_t i = 0; i < tabButtons.size(); ++i)
        drawTabDot (g, *tabButtons[i], (int) i == currentTab);

    const auto info = infoButton.getBounds();

    if (logoImage.isValid() && g.clipRegionIntersects (info))
    {
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (info);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (logoImage, info.toFloat(), juce::RectanglePlacement::stretchToFit);

        const float hover = getHoverAmount (infoButton, infoButton.isMouseOver (true));

        if (hover > 0.001f)
        {
            g.setColour (Palette::deep.withAlpha (alphaByte (hover * infoHoverShade)));
            g.fillRect (info);
        }
    }

    // The info card covers the TUNER button while it is open.
    if (tunerIcon.isValid() && infoCard == nullptr)
    {
        const auto b = tunerButton.getBounds().toFloat();
        const juce::Rectangle<float> icon (b.getX() + b.getWidth() * 0.5f - tunerIconSize * 0.5f,
                                           b.getY() + b.getHeight() * 0.5f - tunerIconSize * 0.5f,
                                           tunerIconSize, tunerIconSize);

        if (g.clipRegionIntersects (icon.getSmallestIntegerContainer()))
        {
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            g.drawImage (tunerIcon, icon, juce::RectanglePlacement::stretchToFit);
        }
    }

}

//==============================================================================
namespace
{
    // Hears the processor's parameter state being replaced, on whatever thread
    // restores it, and only raises the editor's flag.
    class StateRestoreWatcher : public juce::ValueTree::Listener
    {
    public:
        StateRestoreWatcher (juce::ValueTree& watchedState, std::atomic<bool>& flagToRaise)
            : state (watchedState), flag (flagToRaise)
        {
            state.addListener (this);
        }

        ~StateRestoreWatcher() override
        {
            state.removeListener (this);
        }

        void valueTreeRedirected (juce::ValueTree&) override
        {
            flag.store (true, std::memory_order_release);
        }

    private:
        // The parameter tree's own state member, which the processor outlives
        // every editor with.
        juce::ValueTree& state;
        std::atomic<bool>& flag;
    };
}

void QorvaneAudioProcessorEditor::watchStateRestores()
{
    stateRestoreWatcher = std::make_unique<StateRestoreWatcher> (processor.getValueTreeState().state, pendingFullRefresh);
}
