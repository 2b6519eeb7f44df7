#include "VyrQorOkDialogContent.h"

#include "EmbeddedFonts.h"
#include "Palette.h"

namespace
{
    constexpr auto brandText = "vyrnox  |";

    constexpr int margin = 12;
    constexpr int headerHeight = 40;     // the header band, measured from the card's top
    constexpr int headerTop = 6;
    constexpr int messageInset = 14;
    constexpr int messageGap = 6;        // between the header band and the message
    constexpr int roomyMessageBelow = 80; // space under the header from which the message stops growing
    constexpr int roomyMessageHeight = 68;
    constexpr int okWidth = 128;
    constexpr int okHeight = 32;
    constexpr int okBottomGap = 44;      // from the button's top to the card's bottom

    // The OK press's work, run on a later turn of the message loop. The close
    // request usually deletes the dialog, so the message keeps its own copies
    // of both callbacks and holds nothing of the dialog itself.
    class AfterCloseCall final : public juce::CallbackMessage
    {
    public:
        AfterCloseCall (std::function<void()> closeRequest, std::function<void()> okHandler)
            : close (std::move (closeRequest)), ok (std::move (okHandler))
        {
        }

        void messageCallback() override
        {
            if (close)
                close();

            if (ok)
                ok();
        }

    private:
        std::function<void()> close, ok;
    };
}

VyrQorOkDialogContent::VyrQorOkDialogContent (juce::String titleText, juce::String messageText,
                                              std::function<void()> dismissHandler, std::function<void()> okHandler)
    : title (std::move (titleText)),
      message (std::move (messageText)),
      okButton ("OK", makeMontserratMediumFont (16.0f)),
      onDismiss (std::move (dismissHandler)),
      onOk (std::move (okHandler))
{
    // The bold font only sizes the brand label: the dialog look draws every
    // label in Montserrat Medium 16.
    brandLabel.setText (brandText, juce::dontSendNotification);
    brandLabel.setColour (juce::Label::textColourId, UiColours::offWhite);
    brandLabel.setJustificationType (juce::Justification::centredLeft);
    brandLabel.setFont (makeMontserratBoldFont (16.0f));

    titleLabel.setText (title, juce::dontSendNotification);
    titleLabel.setColour (juce::Label::textColourId, UiColours::offWhite);
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    titleLabel.setFont (makeMontserratMediumFont (16.0f));

    messageLabel.setText (message, juce::dontSendNotification);
    messageLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    messageLabel.setJustificationType (juce::Justification::centred);
    messageLabel.setFont (makeMontserratMediumFont (16.0f));

    for (auto* child : { static_cast<juce::Component*> (&brandLabel), static_cast<juce::Component*> (&titleLabel),
                         static_cast<juce::Component*> (&messageLabel), static_cast<juce::Component*> (&okButton) })
        addAndMakeVisible (child);

    okButton.onClick = [this] { okClicked(); };

    setSize (defaultWidth, defaultHeight);
}

void VyrQorOkDialogContent::handleReturnKey()
{
    okButton.triggerClick();
}

void VyrQorOkDialogContent::handleEscapeKey()
{
    okButton.triggerClick();
}

void VyrQorOkDialogContent::okClicked()
{
    // A second Return, or a click after a key, arrives while the first press's
    // call is still queued; the host must close once and the handler run once.
    if (okPressed)
        return;

    okPressed = true;
    (new AfterCloseCall (onDismiss, onOk))->post();
}

void VyrQorOkDialogContent::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();

    const auto headerW = juce::jmax (0, w - 2 * margin);
    const auto brandW = juce::jmin ((int) std::ceil (brandLabel.getFont().getStringWidthFloat (brandText)), headerW);

    const auto header = juce::jmin (h, headerHeight);
    const auto hh = juce::jmax (0, header - margin);

    brandLabel.setBounds (margin, headerTop, brandW, hh);
    titleLabel.setBounds (margin + brandW, headerTop, headerW - brandW, hh);

    const auto below = h - header;
    const auto messageH = juce::jmax (0, below < roomyMessageBelow ? below - margin : roomyMessageHeight);
    messageLabel.setBounds (messageInset, header + messageGap, juce::jmax (0, w - 2 * messageInset), messageH);

    okButton.setBounds ((w - okWidth) / 2, h - okBottomGap, okWidth, okHeight);
}
