/*
 * Builds the developer card's rows from the layout tables and ties each row to one field of the
 * processor's voicing record through three closures: getValue reads the field, setValue writes it
 * and then publishes the record or sends the change message, and formatValue turns a value into
 * its text. Sliders and buttons write through setValue, while refresh reads every row back from
 * the record at construction, after each button click and on every timer tick. During refresh the
 * syncing flag is set, so moving a control there writes nothing back. resized places the rows in
 * table order (sliders, then switches, then choices), and valueLabelOf counts rows in that same
 * order.
 */
#include "Amp7170DevPanel.h"

#include "Amp7170DevPanelLayout.h"

#include "editor/ControlCallbacks.h"
#include "editor/EmbeddedFonts.h"
#include "processor/QorvaneAudioProcessor.h"

namespace Layout = Amp7170DevPanelLayout;

namespace
{
    // Turns a slider value into its row text. For example, 12.46 as percentOneDecimal reads
    // "12.5%", 149.6 as wholeHertz reads "150 Hz", and 2.3 as twoDecimals reads "2.30".
    juce::String formatNumber (float value, Layout::ValueText text)
    {
        switch (text)
        {
            case Layout::ValueText::percentOneDecimal:  return juce::String (value, 1) + "%";
            case Layout::ValueText::wholeHertz:         return juce::String (juce::roundToInt (value)) + " Hz";
            case Layout::ValueText::twoDecimals:        break;
        }

        // twoDecimals, and any value the switch does not name, falls through to two decimal
        // places.
        return juce::String (value, 2);
    }
}

QorvaneAudioProcessorEditor::Amp7170DevPanel::Amp7170DevPanel (QorvaneAudioProcessor& p)
    : processor (p)
{
    titleLabel.setText ("7170 DEV CARD", juce::dontSendNotification);
    titleLabel.setFont (makeMontserratMediumFont (Layout::titleFontHeight));
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    titleLabel.setColour (juce::Label::textColourId, Layout::textColour);
    addAndMakeVisible (titleLabel);

    // The record is the message thread's; every edit that changes the sound
    // publishes a whole copy of it for the audio thread.
    auto& voicing = processor.ampVoicing;

    for (const auto& spec : Layout::sliderRows)
    {
        auto row = std::make_unique<SliderRow>();
        const auto field = spec.field;
        const auto text = spec.text;

        // The closures read and write the processor's record in place, through the pointer to
        // member copied from the table, so one lambda shape serves every slider row.
        row->getValue = [&voicing, field] { return voicing.*field; };
        row->setValue = [this, &voicing, field] (float v)
        {
            voicing.*field = v;
            // Publishing after each write hands the audio thread a whole copy of the changed
            // record; without it the sound would keep the old values.
            processor.publishAmpVoicing();
        };
        row->formatValue = [text] (float v) { return formatNumber (v, text); };

        setUpNameAndValue (row->nameLabel, spec.name, row->valueLabel);

        auto& slider = row->slider;
        slider.setSliderStyle (juce::Slider::LinearHorizontal);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider.setRange (spec.minimum, spec.maximum, spec.step);

        // Dragged by distance, so that the long travel gives the fine steps;
        // a press does not jump the value to the pointer.
        slider.setSliderSnapsToMousePosition (false);
        // With the layout's numbers, the whole range takes 950 px of drag, or 7600 px with Shift.
        // For S1 (0.5 to 4.0) that is about 0.0037 per pixel, or 0.00046 with Shift, so the 0.01
        // step arrives every few pixels or every twenty or so.
        slider.setDragPixels (Layout::dragPixels, Layout::fineDragPixels);

        auto* r = row.get();
        // A change made by the user writes the record. A change raised while refresh runs finds
        // syncing set and only updates the text, so a read never writes back.
        slider.onValueChange = [this, r]
        {
            const auto v = (float) r->slider.getValue();

            if (! syncing)
                r->setValue (v);

            r->valueLabel.setText (r->formatValue (v), juce::dontSendNotification);
        };

        addAndMakeVisible (slider);
        // Rows live on the heap so that the raw pointer r, captured by the callbacks, stays valid
        // as the vector grows.
        sliderRows.push_back (std::move (row));
    }

    for (const auto& spec : Layout::toggleRows)
    {
        auto row = std::make_unique<ToggleRow>();
        const auto field = spec.field;

        row->offText = spec.offText;
        row->onText = spec.onText;
        row->getValue = [&voicing, field] { return voicing.*field; };

        // The table's changesSound flag picks between publishing to the audio thread and only
        // sending the change message.
        if (spec.changesSound)
        {
            row->setValue = [this, &voicing, field] (bool b)
            {
                voicing.*field = b;
                processor.publishAmpVoicing();
            };
        }
        else
        {
            // No sound changes: the editor's views re-read the record on the
            // change message.
            row->setValue = [this, &voicing, field] (bool b)
            {
                voicing.*field = b;
                processor.sendChangeMessage();
            };
        }

        auto* r = row.get();
        // r is captured so the text follows the row's own on and off words from the table.
        row->formatValue = [r] (bool b) { return b ? r->onText : r->offText; };

        setUpNameAndValue (row->nameLabel, spec.name, row->valueLabel);
        setUpButton (row->button);
        row->button.onClick = [this, r]
        {
            // The click inverts what the record holds, not the button's state, which clicking does
            // not toggle. refresh then shows the new text at once instead of waiting for the next
            // tick.
            r->setValue (! r->getValue());
            refresh();
        };

        toggleRows.push_back (std::move (row));
    }

    for (const auto& spec : Layout::choiceRows)
    {
        auto row = std::make_unique<ChoiceRow>();
        const auto field = spec.field;

        // Only the first numChoices names are copied, so the table's nullptr padding is never
        // read.
        for (int i = 0; i < spec.numChoices; ++i)
            row->choices.add (spec.choices[(size_t) i]);

        row->getValue = [&voicing, field] { return (int) (voicing.*field); };
        row->setValue = [this, &voicing, field] (int i)
        {
            voicing.*field = (std::int32_t) i;
            processor.publishAmpVoicing();
        };

        auto* r = row.get();
        row->formatValue = [r] (int i)
        {
            // An index outside the list is clamped for display, and an empty list reads as empty
            // text.
            return r->choices.isEmpty() ? juce::String() : r->choices[juce::jlimit (0, r->choices.size() - 1, i)];
        };

        setUpNameAndValue (row->nameLabel, spec.name, row->valueLabel);
        setUpButton (row->button);
        row->button.onClick = [this, r]
        {
            // For example, with five choices a record value of 4 steps to 0. A stray value of 9 is
            // shown as 4, so it also steps to 0: jlimit gives 4, plus one is 5, and 5 % 5 is 0.
            const int n = r->choices.size();

            // A record value outside the choices steps on from the one shown.
            if (n > 0)
                r->setValue ((juce::jlimit (0, n - 1, r->getValue()) + 1) % n);

            refresh();
        };

        choiceRows.push_back (std::move (row));
    }

    // The rows show the record before the first paint. The timer then keeps them following changes
    // made elsewhere.
    refresh();
    startTimer (refreshIntervalMs);
}

QorvaneAudioProcessorEditor::Amp7170DevPanel::~Amp7170DevPanel()
{
    // A control held now ends its drag as it dies, with nothing of this
    // component left to run.
    clearControlCallbacks (*this);

    // The timer is stopped here, before the row members that refresh reads are destroyed.
    stopTimer();
}

void QorvaneAudioProcessorEditor::Amp7170DevPanel::setUpNameAndValue (juce::Label& nameLabel, const juce::String& name,
                                                                    juce::Label& valueLabel)
{
    // Both labels of a row share one font; the name sits on the left and the value on the right.
    const auto font = makeMontserratMediumFont (Layout::rowFontHeight);

    nameLabel.setText (name, juce::dontSendNotification);
    nameLabel.setFont (font);
    nameLabel.setJustificationType (juce::Justification::centredLeft);
    nameLabel.setColour (juce::Label::textColourId, Layout::textColour);
    addAndMakeVisible (nameLabel);

    valueLabel.setFont (font);
    valueLabel.setJustificationType (juce::Justification::centredRight);
    valueLabel.setColour (juce::Label::textColourId, Layout::textColour);
    addAndMakeVisible (valueLabel);
}

void QorvaneAudioProcessorEditor::Amp7170DevPanel::setUpButton (juce::TextButton& button)
{
    button.setColour (juce::TextButton::buttonColourId, Layout::buttonColour);
    button.setColour (juce::TextButton::buttonOnColourId, Layout::buttonOnColour);
    button.setColour (juce::TextButton::textColourOffId, Layout::textColour);
    button.setColour (juce::TextButton::textColourOnId, Layout::textColour);
    // Clicking leaves the button's toggle state alone; the row's onClick flips the record, and
    // refresh sets the text.
    button.setClickingTogglesState (false);

    // A click leaves the keys where they were: Return is the host's, not a
    // second press of the row last clicked.
    button.setWantsKeyboardFocus (false);
    button.setMouseClickGrabsKeyboardFocus (false);

    addAndMakeVisible (button);
}

//==============================================================================
void QorvaneAudioProcessorEditor::Amp7170DevPanel::refresh()
{
    // syncing is true only for this scope and returns to its previous value when refresh ends.
    const juce::ScopedValueSetter<bool> sync (syncing, true);

    // A record value outside a slider's range leaves the slider at the end of
    // its range and the text showing the record's own value.
    for (auto& row : sliderRows)
    {
        const auto v = row->getValue();
        row->slider.setValue ((double) v, juce::dontSendNotification);
        row->valueLabel.setText (row->formatValue (v), juce::dontSendNotification);
    }

    for (auto& row : toggleRows)
    {
        const bool b = row->getValue();
        row->button.setButtonText (b ? row->onText : row->offText);
        row->valueLabel.setText (row->formatValue (b), juce::dontSendNotification);
    }

    for (auto& row : choiceRows)
    {
        // jmax keeps the upper bound at 0 or more for an empty list, so jlimit gets a valid range.
        // For example, Treble Mode holding 3 shows index 1, "SHELF".
        const int i = juce::jlimit (0, juce::jmax (0, row->choices.size() - 1), row->getValue());
        row->button.setButtonText (row->choices[i]);
        row->valueLabel.setText (row->formatValue (i), juce::dontSendNotification);
    }
}

void QorvaneAudioProcessorEditor::Amp7170DevPanel::timerCallback()
{
    // Every tick rewrites all rows, so an edit made elsewhere shows within refreshIntervalMs.
    refresh();
}

//==============================================================================
void QorvaneAudioProcessorEditor::Amp7170DevPanel::paint (juce::Graphics& g)
{
    g.fillAll (Layout::background);

    // The rule sits on the last pixel row, height − 1, so it stays inside the bounds.
    const auto w = (float) getWidth(), bottom = (float) getHeight() - 1.0f;
    g.setColour (Layout::bottomRule);
    g.drawLine (0.0f, bottom, w, bottom, 1.0f);
}

void QorvaneAudioProcessorEditor::Amp7170DevPanel::resized()
{
    const int w = getWidth();
    // row counts across all three kinds, so each kind continues below the one before. Row r sits
    // at y = 30 + 24 r; for example, the first switch (row 11) sits at 294.
    int row = 0;

    titleLabel.setBounds (Layout::titleBounds (w));

    for (auto& r : sliderRows)
    {
        r->nameLabel.setBounds (Layout::nameBounds (row));
        r->slider.setBounds (Layout::sliderBounds (row, w));
        r->valueLabel.setBounds (Layout::valueBounds (row, w));
        ++row;
    }

    // Switch and choice rows share one placement: the name, a fixed-width button, and the value
    // text.
    const auto placeButtonRow = [w, &row] (juce::Label& name, juce::Button& button, juce::Label& value)
    {
        name.setBounds (Layout::nameBounds (row));
        button.setBounds (Layout::buttonBounds (row));
        value.setBounds (Layout::valueBounds (row, w));
        ++row;
    };

    for (auto& r : toggleRows)
        placeButtonRow (r->nameLabel, r->button, r->valueLabel);

    for (auto& r : choiceRows)
        placeButtonRow (r->nameLabel, r->button, r->valueLabel);
}

//==============================================================================
const juce::Label* QorvaneAudioProcessorEditor::Amp7170DevPanel::valueLabelOf (int row) const
{
    // Rows are numbered as resized lays them out. With 11 sliders and 3 switches, row 12 is the
    // second switch and row 14 the first choice. Anything below 0 or past the last row gives
    // nullptr.
    const auto sliders = (int) sliderRows.size(), toggles = (int) toggleRows.size();

    if (row < 0)
        return nullptr;

    if (row < sliders)
        return &sliderRows[(size_t) row]->valueLabel;

    if (row < sliders + toggles)
        return &toggleRows[(size_t) (row - sliders)]->valueLabel;

    if (row < sliders + toggles + (int) choiceRows.size())
        return &choiceRows[(size_t) (row - sliders - toggles)]->valueLabel;

    return nullptr;
}

juce::String QorvaneAudioProcessorEditor::Amp7170DevPanel::getValueText (int row) const
{
    const auto* label = valueLabelOf (row);
    // A row outside the panel reads as empty text.
    return label != nullptr ? label->getText() : juce::String();
}
