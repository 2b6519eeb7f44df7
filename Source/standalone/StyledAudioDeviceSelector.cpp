/*
 * Turns the device manager's state into combo boxes, two channel toggle grids, a level meter and a
 * test button, and turns the user's edits back into device set-ups. Each edit copies the manager's
 * current set-up, changes one part and goes through applySetup, which sends it, runs the preferred
 * set-up policy on success and then calls refresh to rebuild every control. Broadcasts from the
 * manager arrive in changeListenerCallback, which refreshes, running the policy only when the
 * state differs from the snapshot the last refresh stored in shown. The updating, applying and
 * reapplying flags stop refreshes, control callbacks and the policy from re-entering one another.
 * A short timer keeps checking a device that is still open but no longer playing.
 */
#include "StyledAudioDeviceSelector.h"

#include "AudioSetupPolicy.h"
#include "HoverAnimator.h"
#include "StandalonePalette.h"
#include "editor/EmbeddedFonts.h"

namespace juce::qorvane_standalone
{
    namespace
    {
        // 50 ms means the meter is sampled twenty times a second.
        constexpr int meterIntervalMs = 50;
        // A 24-pixel toggle on a 30-pixel pitch leaves a 6-pixel gap between rows; the second
        // column starts at x 201.
        constexpr int toggleWidth = 144, toggleHeight = 24, toggleColumnX = 201, toggleRowPitch = 30;

        // How often and how long a device found stopped but still open is
        // looked at again: a closing device takes microseconds, a busy
        // machine more.
        constexpr int stopRecheckMilliseconds = 16;
        // 125 ticks of 16 ms stop the watch after about two seconds.
        constexpr int maxStopRecheckTicks = 125;

        // Gives an empty string when nothing is selected, and callers read an empty result as "no
        // choice".
        String getSelectedText (const ComboBox& box)
        {
            const int index = box.getSelectedItemIndex();
            return index >= 0 && index < box.getNumItems() ? box.getItemText (index) : String();
        }

        // Rebuilds the box without notifications. Empty names are skipped and do not use up an id,
        // so ids run from 1 without gaps; if current is not in the list, nothing is selected.
        void fillDeviceBox (ComboBox& box, const StringArray& names, const String& current)
        {
            box.clear (dontSendNotification);
            // "No device" is shown only for an empty list.
            box.setTextWhenNothingSelected (names.isEmpty() ? "No device" : "");

            // Ids start at 1 because a ComboBox uses 0 to mean that nothing is selected.
            int id = 1;

            for (auto& name : names)
            {
                if (name.isEmpty())
                    continue;

                box.addItem (name, id);

                // If a name appears twice, the later entry ends up selected.
                if (name == current)
                    box.setSelectedId (id, dontSendNotification);

                ++id;
            }
        }

        // True as soon as any of these eight fields differs. Used both to skip sending an
        // unchanged set-up and to notice changes made elsewhere.
        bool setupsDiffer (const AudioDeviceManager::AudioDeviceSetup& a, const AudioDeviceManager::AudioDeviceSetup& b)
        {
            return a.outputDeviceName != b.outputDeviceName
                || a.inputDeviceName != b.inputDeviceName
                || a.useDefaultInputChannels != b.useDefaultInputChannels
                || a.useDefaultOutputChannels != b.useDefaultOutputChannels
                || a.inputChannels != b.inputChannels
                || a.outputChannels != b.outputChannels
                || a.bufferSize != b.bufferSize
                || a.sampleRate != b.sampleRate;
        }
    }

    //==============================================================================
    StandaloneInputLevelMeter::StandaloneInputLevelMeter (AudioDeviceManager& manager)
        : levelGetter (manager.getInputLevelGetter())
    {
        // The meter lets clicks pass through to whatever lies beneath it.
        setInterceptsMouseClicks (false, false);
        startTimer (meterIntervalMs);
    }

    StandaloneInputLevelMeter::~StandaloneInputLevelMeter()
    {
        stopTimer();
    }

    void StandaloneInputLevelMeter::timerCallback()
    {
        // While hidden, the level is zeroed without a repaint, so the meter starts from silence
        // when it is shown again.
        if (! isShowing())
        {
            level = 0.0f;
            return;
        }

        const auto current = (float) levelGetter->getCurrentLevel();

        // Repaints only on a change larger than 0.005, so tiny jitter does not cause repaints.
        if (std::abs (current - level) > 0.005f)
        {
            level = current;
            repaint();
        }
    }

    void StandaloneInputLevelMeter::paint (Graphics& g)
    {
        // The cube root lifts quiet playing into view.
        const auto shown = std::exp (std::log (jmax (level, 0.00001f)) / 3.0f);
        // The 0.00001 floor keeps log away from zero. Example: a level of 0.001 is drawn as 0.1
        // and 0.125 as 0.5.
        getLookAndFeel().drawLevelMeter (g, getWidth(), getHeight(), shown);
    }

    //==============================================================================
    using ChannelGrid = StyledAudioDeviceSelector::ChannelGridContent;

    // The grid and its toggles keep a reference to this look-and-feel, so it must outlive them;
    // the selector's destructor clears it.
    ChannelGrid::ChannelGridContent (LookAndFeel& lf, bool input, std::function<void (int, bool)> callback)
        : onChannelClicked (std::move (callback)),
          lookAndFeel (lf),
          isInput (input)
    {
        setLookAndFeel (&lookAndFeel);
    }

    // Toggles are reused: the list is trimmed or extended to match names, and then every toggle is
    // renamed and re-indexed.
    void ChannelGrid::setChannelNames (const StringArray& names)
    {
        while (toggles.size() > names.size())
            toggles.removeLast();

        while (toggles.size() < names.size())
        {
            auto* toggle = toggles.add (new ToggleButton());
            addAndMakeVisible (toggle);
            toggle->setLookAndFeel (&lookAndFeel);
            // A click does not flip the toggle. Its state changes only when the selector calls
            // setActiveChannels after the device has answered.
            toggle->setClickingTogglesState (false);
            toggle->setWantsKeyboardFocus (false);
            toggle->setMouseClickGrabsKeyboardFocus (false);
            ensureHoverAnimator (*toggle);

            // The index is read from the toggle's properties when it is clicked, so a reused
            // toggle reports its current index.
            toggle->onClick = [this, toggle]
            {
                if (onChannelClicked)
                    onChannelClicked ((int) toggle->getProperties()["channelIndex"], isInput);
            };
        }

        for (int i = 0; i < names.size(); ++i)
        {
            toggles[i]->setButtonText (names[i]);
            toggles[i]->getProperties().set ("channelIndex", i);
        }

        layoutToggles();
    }

    // Toggles whose index lies beyond the set bits show as off.
    void ChannelGrid::setActiveChannels (const BigInteger& channels)
    {
        for (int i = 0; i < toggles.size(); ++i)
            toggles[i]->setToggleState (channels[i], dontSendNotification);
    }

    void ChannelGrid::resized()
    {
        // Even indexes go in the left column and odd ones in the right. Example: index 5 lands at
        // x 201, y 60.
        for (int i = 0; i < toggles.size(); ++i)
            toggles[i]->setBounds ((i % 2) == 0 ? 0 : toggleColumnX, (i / 2) * toggleRowPitch, toggleWidth, toggleHeight);
    }

    void ChannelGrid::layoutToggles()
    {
        // Example: 5 toggles make 3 rows, so the height is 3 * 30 - 6 = 84; no toggles give a
        // height of 0.
        const int rows = (toggles.size() + 1) / 2;
        setSize (396, rows > 0 ? rows * toggleRowPitch - 6 : 0);
        // Called directly because setSize does not trigger resized when the size is unchanged, and
        // newly added toggles would then stay unplaced.
        resized();
    }

    //==============================================================================
    StyledAudioDeviceSelector::StyledAudioDeviceSelector (AudioDeviceManager& manager, int maximumInputs, int maximumOutputs,
                                                          LookAndFeel& lf, PropertySet* settingsToUse)
        : deviceManager (manager),
          maxInputs (jmax (0, maximumInputs)),
          maxOutputs (jmax (1, maximumOutputs)),
          lookAndFeel (lf),
          meter (manager),
          outputGrid (lf, false, [this] (int index, bool input) { channelToggled (index, input); }),
          inputGrid (lf, true, [this] (int index, bool input) { channelToggled (index, input); }),
          settings (settingsToUse)
    {
        // Each tick counts toward the limit. A state that has moved away from the one shown,
        // outside the selector's own apply, is handled as an outside change, which also resets the
        // count.
        stopRecheck.onTick = [this]
        {
            ++stopRecheckTicks;

            if (! applying && ! isShown (getCurrentState()))
                changeListenerCallback (nullptr);
            else
                watchForALateClose();
        };

        for (auto* label : { &sampleRateLabel, &bufferSizeLabel, &outputLabel, &outputChannelsLabel, &inputLabel, &inputChannelLabel })
        {
            label->setInterceptsMouseClicks (false, false);
            label->setColour (Label::textColourId, StandalonePalette::text);
            label->setFont (makeMontserratMediumFont (15.0f));
            label->setJustificationType (Justification::centredLeft);
            addAndMakeVisible (label);
        }

        for (auto* box : { &sampleRateBox, &bufferSizeBox, &outputDeviceBox, &inputDeviceBox, &driverTypeBox })
        {
            box->setLookAndFeel (&lookAndFeel);
            box->setColour (ComboBox::backgroundColourId, StandalonePalette::control);
            box->setColour (ComboBox::textColourId, Colours::white);
            box->setColour (ComboBox::outlineColourId, Colours::transparentBlack);
            box->setColour (ComboBox::focusedOutlineColourId, StandalonePalette::accent);
            ensureHoverAnimator (*box);
            addAndMakeVisible (box);
        }

        // Item ids are the rate in whole Hz, as refresh adds them, so id 48000 means 48000 Hz.
        sampleRateBox.onChange = [this]
        {
            if (updating)
                return;

            if (const int id = sampleRateBox.getSelectedId(); id > 0)
            {
                auto setup = deviceManager.getAudioDeviceSetup();
                setup.sampleRate = id;
                applySetup (setup);
            }
        };

        // Item ids are buffer sizes in samples.
        bufferSizeBox.onChange = [this]
        {
            if (updating)
                return;

            if (const int id = bufferSizeBox.getSelectedId(); id > 0)
            {
                auto setup = deviceManager.getAudioDeviceSetup();
                setup.bufferSize = id;
                applySetup (setup);
            }
        };

        outputDeviceBox.onChange = [this] { deviceChanged (false); };
        inputDeviceBox.onChange  = [this] { deviceChanged (true); };
        driverTypeBox.onChange   = [this] { driverTypeChanged(); };

        testButton.setLookAndFeel (&lookAndFeel);
        ensureHoverAnimator (testButton);
        testButton.onClick = [this] { deviceManager.playTestSound(); };
        testButton.setWantsKeyboardFocus (false);
        testButton.setMouseClickGrabsKeyboardFocus (false);
        addAndMakeVisible (testButton);

        meter.setLookAndFeel (&lookAndFeel);
        addAndMakeVisible (meter);

        // Vertical scroll bar only.
        for (auto* viewport : { &outputViewport, &inputViewport })
        {
            viewport->setLookAndFeel (&lookAndFeel);
            viewport->setScrollBarsShown (true, false);
            addAndMakeVisible (viewport);
        }

        // false: the viewports do not own the grids, which are members of the selector.
        outputViewport.setViewedComponent (&outputGrid, false);
        inputViewport.setViewedComponent (&inputGrid, false);

        setOpaque (false);
        // Registered before the first refresh, so no broadcast after the initial rebuild is
        // missed.
        deviceManager.addChangeListener (this);
        refresh();
    }

    StyledAudioDeviceSelector::~StyledAudioDeviceSelector()
    {
        // The timer is stopped first so that no tick runs while the members it reads are being
        // torn down.
        stopRecheck.stopTimer();
        deviceManager.removeChangeListener (this);

        // The SafePointer is null if the error window has already dismissed and deleted itself.
        if (auto* box = errorBox.getComponent())
            delete box;

        // The grids are detached before they are destroyed as members.
        outputViewport.setViewedComponent (nullptr, false);
        inputViewport.setViewedComponent (nullptr, false);

        // Every child that was given lookAndFeel is reset, so none keeps a pointer to it after the
        // selector is gone.
        for (auto* c : std::initializer_list<Component*> { &sampleRateBox, &bufferSizeBox, &outputDeviceBox, &inputDeviceBox,
                                                           &driverTypeBox, &testButton, &meter, &outputViewport, &inputViewport })
            c->setLookAndFeel (nullptr);

        for (auto* grid : { &outputGrid, &inputGrid })
        {
            for (int i = 0; i < grid->getNumToggles(); ++i)
                grid->getToggle (i)->setLookAndFeel (nullptr);

            grid->setLookAndFeel (nullptr);
        }
    }

    void StyledAudioDeviceSelector::refresh()
    {
        refresh (true);
    }

    void StyledAudioDeviceSelector::refresh (bool runPolicy)
    {
        // A refresh started during another refresh returns at once. updating also makes the
        // control callbacks ignore the changes made during the rebuild.
        if (updating)
            return;

        const ScopedValueSetter<bool> refreshing (updating, true);

        // Rescans before names are read, so the lists include devices attached since the last
        // scan.
        if (auto* type = deviceManager.getCurrentDeviceTypeObject())
            type->scanForDevices();

        // The policy runs before the state is read, so the controls show its result.
        if (runPolicy)
            reapplyPreferredSetup();

        auto* type = deviceManager.getCurrentDeviceTypeObject();
        auto* device = getOpenAudioDevice (deviceManager);
        const auto setup = deviceManager.getAudioDeviceSetup();

        const auto outputChannelNames = device != nullptr ? device->getOutputChannelNames() : StringArray();
        const auto inputChannelNames = device != nullptr ? device->getInputChannelNames() : StringArray();

        outputGrid.setChannelNames (outputChannelNames);
        inputGrid.setChannelNames (inputChannelNames);
        outputGrid.setActiveChannels (setup.outputChannels);
        inputGrid.setActiveChannels (setup.inputChannels);

        const bool separate = type != nullptr && type->hasSeparateInputsAndOutputs();
        const auto outputNames = type != nullptr ? type->getDeviceNames (false) : StringArray();
        // When one device serves both directions, the input box lists the output names and shows
        // the output device.
        const auto inputNames = type == nullptr ? StringArray() : (separate ? type->getDeviceNames (true) : outputNames);

        fillDeviceBox (outputDeviceBox, outputNames, setup.outputDeviceName);
        fillDeviceBox (inputDeviceBox, inputNames, separate ? setup.inputDeviceName : setup.outputDeviceName);

        driverTypeBox.clear (dontSendNotification);
        driverTypeBox.setTextWhenNothingSelected ("Driver");
        {
            StringArray typeNames;

            // Type names are de-duplicated and given ids 1..n by position.
            for (auto* t : deviceManager.getAvailableDeviceTypes())
                typeNames.addIfNotAlreadyThere (t->getTypeName());

            for (int i = 0; i < typeNames.size(); ++i)
            {
                driverTypeBox.addItem (typeNames[i], i + 1);

                if (typeNames[i] == deviceManager.getCurrentAudioDeviceType())
                    driverTypeBox.setSelectedId (i + 1, dontSendNotification);
            }
        }
        driverTypeBox.setVisible (true);

        sampleRateBox.clear (dontSendNotification);
        sampleRateBox.setTextWhenNothingSelected ("No sample rates");

        bufferSizeBox.clear (dontSendNotification);
        bufferSizeBox.setTextWhenNothingSelected ("No buffer sizes");

        if (device != nullptr)
        {
            // Rates are rounded to whole Hz, and zero and duplicates are dropped. Example: 44099.9
            // and 44100.0 give one item, id 44100.
            for (auto rate : device->getAvailableSampleRates())
            {
                const int hz = roundToInt (rate);

                if (hz != 0 && sampleRateBox.indexOfItemId (hz) < 0)
                    sampleRateBox.addItem (String (hz) + " Hz", hz);
            }

            sampleRateBox.setSelectedId (roundToInt (device->getCurrentSampleRate()), dontSendNotification);

            const int current = device->getCurrentBufferSizeSamples();

            // Only the sizes getStandardBufferSizes returns are offered. A current size outside
            // them is named in the box's empty text instead.
            for (auto size : getStandardBufferSizes (device->getAvailableBufferSizes()))
                bufferSizeBox.addItem (String (size) + " samples", size);

            if (bufferSizeBox.indexOfItemId (current) >= 0)
                bufferSizeBox.setSelectedId (current, dontSendNotification);
            else if (current > 0)
                bufferSizeBox.setTextWhenNothingSelected ("Current driver buffer: " + String (current) + " samples");
        }

        // A channel section is hidden when the device has no channels in that direction, or when
        // there is no device.
        const bool hasOutputs = ! outputChannelNames.isEmpty();
        const bool hasInputs = ! inputChannelNames.isEmpty();
        outputViewport.setVisible (hasOutputs);
        outputChannelsLabel.setVisible (hasOutputs);
        inputViewport.setVisible (hasInputs);
        inputChannelLabel.setVisible (hasInputs);

        sampleRateBox.setEnabled (device != nullptr);
        bufferSizeBox.setEnabled (device != nullptr);
        testButton.setEnabled (device != nullptr);
        outputDeviceBox.setEnabled (outputDeviceBox.getNumItems() > 0);
        inputDeviceBox.setEnabled (inputDeviceBox.getNumItems() > 0);
        driverTypeBox.setEnabled (driverTypeBox.getNumItems() > 0);

        updateDriverSummary();
        // The snapshot that isShown compares against is the state after this rebuild.
        shown = getCurrentState();

        // The first refresh gives the selector its size; later ones keep
        // whatever size its card has laid it out at.
        if (getWidth() <= 0 || getHeight() <= 0)
            setSize (preferredWidth, preferredHeight);

        resized();
        repaint();
    }

    // Example: a driver running at 300 samples where 300 is not standard reads "Linux: <type> |
    // Current buffer: 300 samples | Standard sizes only (current size not listed)".
    void StyledAudioDeviceSelector::updateDriverSummary()
    {
        auto* device = getOpenAudioDevice (deviceManager);

        if (device == nullptr)
        {
            driverSummary.setText ("Linux: no audio device", dontSendNotification);
            return;
        }

        auto typeName = deviceManager.getCurrentAudioDeviceType();
        String text = "Linux: " + (typeName.isEmpty() ? String ("Unknown driver") : typeName);

        const int size = device->getCurrentBufferSizeSamples();

        if (size > 0)
            text << " | Current buffer: " << size << " samples";

        text << " | Standard sizes only";

        if (size > 0 && ! getStandardBufferSizes (device->getAvailableBufferSizes()).contains (size))
            text << " (current size not listed)";

        driverSummary.setText (text, dontSendNotification);
    }

    // Active channels are read only from an open device; otherwise both sets are empty.
    StyledAudioDeviceSelector::ShownState StyledAudioDeviceSelector::getCurrentState() const
    {
        auto* device = deviceManager.getCurrentAudioDevice();
        const bool open = device != nullptr && device->isOpen();
        return { deviceManager.getCurrentAudioDeviceType(), deviceManager.getAudioDeviceSetup(), device, open,
                 open ? device->getActiveInputChannels() : BigInteger(),
                 open ? device->getActiveOutputChannels() : BigInteger() };
    }

    // The device is compared by pointer identity alone.
    bool StyledAudioDeviceSelector::isShown (const ShownState& state) const
    {
        return state.type == shown.type && ! setupsDiffer (state.setup, shown.setup)
            && state.device == shown.device && state.open == shown.open
            && state.activeInputs == shown.activeInputs && state.activeOutputs == shown.activeOutputs;
    }

    // Every caller is a user's change: a set-up that failed may be tried again.
    void StyledAudioDeviceSelector::applySetup (const AudioDeviceManager::AudioDeviceSetup& newSetup)
    {
        // applying stays set through the closing refresh, so broadcasts raised meanwhile do not
        // refresh again. Clearing setupFailed lets the policy try again.
        const ScopedValueSetter<bool> applyingNow (applying, true);
        setupFailed = false;

        // An unchanged set-up skips the device manager but still gets a refresh.
        if (setupsDiffer (newSetup, deviceManager.getAudioDeviceSetup()))
        {
            // true is JUCE's treatAsChosenDevice argument.
            const auto error = deviceManager.setAudioDeviceSetup (newSetup, true);

            if (error.isEmpty())
            {
                reapplyPreferredSetup();
            }
            else
            {
                setupFailed = true;
                showDeviceError (error);
            }
        }

        refresh();
    }

    void StyledAudioDeviceSelector::reapplyPreferredSetup()
    {
        // reapplying stops the policy from re-entering itself; setupFailed stops a failed set-up
        // from being retried and re-reported.
        if (reapplying || setupFailed)
            return;

        const ScopedValueSetter<bool> reapplyingNow (reapplying, true);
        const auto error = applyPreferredAudioSetup (deviceManager, settings, maxInputs, maxOutputs);

        if (error.isNotEmpty())
        {
            setupFailed = true;
            showDeviceError (error);
        }
    }

    void StyledAudioDeviceSelector::showDeviceError (const String& text)
    {
        if (text.isEmpty())
            return;

        // Only one error window at a time: an older one is deleted.
        if (auto* previous = errorBox.getComponent())
            delete previous;

        auto* box = new AlertWindow ("Error when trying to open audio device!", text, MessageBoxIconType::WarningIcon);
        box->addButton ("OK", 1, KeyPress (KeyPress::returnKey));
        errorBox = box;
        // The last argument makes the window delete itself when it is dismissed, which nulls
        // errorBox.
        box->enterModalState (true, nullptr, true);
    }

    void StyledAudioDeviceSelector::resetAudioSettings()
    {
        setupFailed = false;

        // Both flags are held only around the reset, so its broadcasts do not refresh and the
        // policy does not run inside it. They are released before refresh, so refresh runs the
        // policy once on the result.
        const auto error = [this]
        {
            const ScopedValueSetter<bool> applyingNow (applying, true);
            const ScopedValueSetter<bool> reapplyingNow (reapplying, true);
            return qorvane_standalone::resetAudioSettings (deviceManager, settings, maxInputs, maxOutputs);
        }();

        if (error.isNotEmpty())
        {
            setupFailed = true;
            showDeviceError (error);
        }

        refresh();
    }

    void StyledAudioDeviceSelector::driverTypeChanged()
    {
        if (updating)
            return;

        const auto name = getSelectedText (driverTypeBox);

        // An empty choice, or the type already in use, changes nothing.
        if (name.isEmpty() || name == deviceManager.getCurrentAudioDeviceType())
            return;

        storePreferredDriverType (settings, name);
        setupFailed = false;

        const ScopedValueSetter<bool> applyingNow (applying, true);
        // true is JUCE's treatAsChosenType argument.
        deviceManager.setCurrentAudioDeviceType (name, true);
        reapplyPreferredSetup();
        refresh();
    }

    void StyledAudioDeviceSelector::deviceChanged (bool isInput)
    {
        if (updating)
            return;

        auto setup = deviceManager.getAudioDeviceSetup();
        auto* type = deviceManager.getCurrentDeviceTypeObject();
        // With no type object, inputs and outputs are treated as separate.
        const bool separate = type == nullptr || type->hasSeparateInputsAndOutputs();

        auto outputName = getSelectedText (outputDeviceBox);
        const auto inputName = getSelectedText (inputDeviceBox);

        // When one device serves both directions, picking an input device picks the output device
        // too.
        if (! separate && isInput)
            outputName = inputName;

        // An empty selection keeps the current name.
        if (outputName.isNotEmpty())
            setup.outputDeviceName = outputName;

        if (! separate)
            setup.inputDeviceName = setup.outputDeviceName;
        else if (inputName.isNotEmpty())
            setup.inputDeviceName = inputName;

        // Changing a device returns that direction's channels to the defaults, or both directions
        // for a combined device.
        if (isInput || ! separate)
            setup.useDefaultInputChannels = true;

        if (! isInput || ! separate)
            setup.useDefaultOutputChannels = true;

        applySetup (setup);
    }

    void StyledAudioDeviceSelector::channelToggled (int channelIndex, bool isInput)
    {
        if (updating || channelIndex < 0)
            return;

        auto setup = deviceManager.getAudioDeviceSetup();

        // Only one input channel is ever active: exactly the clicked bit is set, so clicking the
        // active channel keeps it on.
        if (isInput)
        {
            setup.inputChannels.clear();
            setup.inputChannels.setBit (channelIndex);
            setup.useDefaultInputChannels = false;

            if (auto* device = getOpenAudioDevice (deviceManager))
            {
                const auto names = device->getInputChannelNames();

                if (channelIndex < names.size())
                    saveLastInputChannel (deviceManager, settings, names[channelIndex]);
            }
        }
        else
        {
            setup.useDefaultOutputChannels = false;

            // Adding a channel is refused at the limit. Example: with maxOutputs 2 and channels 0
            // and 1 active, a click on channel 3 returns, and the toggle stays off. The last
            // active channel cannot be removed.
            if (! setup.outputChannels[channelIndex])
            {
                if (maxOutputs > 0 && setup.outputChannels.countNumberOfSetBits() >= maxOutputs)
                    return;

                setup.outputChannels.setBit (channelIndex);
            }
            else if (setup.outputChannels.countNumberOfSetBits() > 1)
            {
                setup.outputChannels.clearBit (channelIndex);
            }
        }

        applySetup (setup);
    }

    void StyledAudioDeviceSelector::changeListenerCallback (ChangeBroadcaster*)
    {
        // The echo of the selector's own change only updates the controls:
        // applying again would broadcast again, without end when the device
        // will not open.
        if (! applying)
            refresh (! isShown (getCurrentState()));

        // Every broadcast restarts the count of recheck ticks.
        stopRecheckTicks = 0;
        watchForALateClose();
    }

    // The timer runs only while the device is open but not playing and ticks remain; otherwise it
    // is stopped.
    void StyledAudioDeviceSelector::watchForALateClose()
    {
        auto* device = deviceManager.getCurrentAudioDevice();
        const bool stopping = device != nullptr && device->isOpen() && ! device->isPlaying();

        if (stopping && stopRecheckTicks < maxStopRecheckTicks)
        {
            // An already running timer is left alone, so its phase is not reset.
            if (! stopRecheck.isTimerRunning())
                stopRecheck.startTimer (stopRecheckMilliseconds);
        }
        else
        {
            stopRecheck.stopTimer();
        }
    }

    void StyledAudioDeviceSelector::paint (Graphics& g)
    {
        g.setColour (StandalonePalette::text.withAlpha ((uint8) 128));

        // Frames are drawn only once resized has given them a size.
        for (auto frame : { outputFrame, inputFrame })
            if (frame.getWidth() > 0 && frame.getHeight() > 0)
                g.drawRoundedRectangle (frame.toFloat().reduced (0.5f), 8.0f, 1.0f);
    }

    // Rows sit at fixed y positions and only the widths follow w. Example at 580 wide: the sample
    // rate box is 228 wide and ends at 388, the driver box starts at 396, and the output box ends
    // at 458, before the test button at 486.
    void StyledAudioDeviceSelector::resized()
    {
        const int w = getWidth();
        constexpr int labelX = 16, labelW = 132, rowH = 32, controlX = 160;

        sampleRateLabel.setBounds (labelX, 16, labelW, rowH);
        sampleRateBox.setBounds (controlX, 16, jmax (120, w - 352), rowH);
        driverTypeBox.setBounds (w - 184, 16, 168, rowH);

        bufferSizeLabel.setBounds (labelX, 56, labelW, rowH);
        bufferSizeBox.setBounds (controlX, 56, w - 176, rowH);

        outputLabel.setBounds (labelX, 96, labelW, rowH);
        outputDeviceBox.setBounds (controlX, 96, jmax (120, w - 282), rowH);
        testButton.setBounds (w - 94, 96, 78, rowH);

        outputChannelsLabel.setBounds (labelX, 136, labelW, rowH);
        outputFrame = { controlX, 136, 436, 144 };
        // The viewport sits 8 pixels inside the frame on every side: 160 + 8 = 168, and 436 - 16 =
        // 420.
        outputViewport.setBounds (168, 144, 420, 128);

        inputLabel.setBounds (labelX, 288, labelW, rowH);
        inputDeviceBox.setBounds (controlX, 288, jmax (120, w - 314), rowH);
        meter.setBounds (w - 126, 292, 110, 24);

        inputChannelLabel.setBounds (labelX, 328, labelW, rowH);
        inputFrame = { controlX, 328, 436, 144 };
        inputViewport.setBounds (168, 336, 420, 128);
    }
}
