#include "SharedMenu.h"

#include "editor/CardPainter.h"
#include "editor/EmbeddedFonts.h"
#include "editor/MenuStyle.h"
#include "editor/Palette.h"

#include <utility>

namespace vyrnox::presets
{
    namespace
    {
        constexpr int minimumMenuWidth = 220;
        constexpr int cardInset = 4;            // the list sits this far inside the card
        constexpr int fadeInMs = 150;
        constexpr float menuCornerRadius = 12.0f;
        constexpr int foregroundCheckMs = 200;

        // The box is modal, so every click outside it comes here, the opener's
        // included: that one must not close the menu.
        class SharedMenuCallOutBox : public juce::CallOutBox
        {
        public:
            SharedMenuCallOutBox (juce::Component& boxContent, juce::Rectangle<int> anchor, juce::Component* parent,
                                  juce::Component::SafePointer<juce::Component> openerToSpare,
                                  std::function<void()> onOpenerClickedToRun)
                : CallOutBox (boxContent, anchor, parent),
                  opener (std::move (openerToSpare)),
                  onOpenerClicked (std::move (onOpenerClickedToRun))
            {
            }

            void inputAttemptWhenModal() override
            {
                if (! isClickOnOpener())
                {
                    CallOutBox::inputAttemptWhenModal();
                    return;
                }

                if (onOpenerClicked != nullptr)
                    onOpenerClicked();
            }

        private:
            // A button is down over the opener (a key such as Escape comes
            // here too, with no button down).
            bool isClickOnOpener() const
            {
                auto* openerComponent = opener.getComponent();

                if (openerComponent == nullptr)
                    return false;

                for (const auto& source : juce::Desktop::getInstance().getMouseSources())
                    if (auto* under = source.getComponentUnderMouse(); under != nullptr && source.isDragging())
                        if (under == openerComponent || openerComponent->isParentOf (under))
                            return true;

                return false;
            }

            juce::Component::SafePointer<juce::Component> opener;
            std::function<void()> onOpenerClicked;
        };

        // Owns the popup and its box while the box is modal, as JUCE's own
        // asynchronous launch does: the modal manager deletes it, and with it
        // the box and the popup, once the box is dismissed.
        class SharedMenuLaunch : public juce::ModalComponentManager::Callback,
                                 private juce::Timer
        {
        public:
            SharedMenuLaunch (std::unique_ptr<SharedMenuPopup> popup, juce::Rectangle<int> anchor, juce::Component* parent,
                              juce::Component::SafePointer<juce::Component> opener, std::function<void()> onOpenerClicked)
                : content (std::move (popup)),
                  box (*content, anchor, parent, std::move (opener), std::move (onOpenerClicked))
            {
                box.setVisible (true);
                box.enterModalState (true, this);
                startTimer (foregroundCheckMs);
            }

            void modalStateFinished (int) override {}

            SharedMenuCallOutBox& getBox() noexcept  { return box; }

        private:
            // The menu goes when another program comes to the front.
            void timerCallback() override
            {
                if (! juce::Process::isForegroundProcess())
                    box.dismiss();
            }

            std::unique_ptr<SharedMenuPopup> content;
            SharedMenuCallOutBox box;
        };
    }

    //==============================================================================
    int SharedMenuPopup::effectiveRowHeight (const SharedMenuOptions& o)
    {
        return o.rowHeight >= 1 ? o.rowHeight : o.style.rowHeight;
    }

    juce::Rectangle<int> SharedMenuPopup::getMenuSize (const SharedMenuOptions& o)
    {
        const int visibleRows = juce::jmin (o.style.maxVisibleRows, (int) o.items.size());

        return { juce::jmax (minimumMenuWidth, o.anchor.getWidth()),
                 effectiveRowHeight (o) * visibleRows + 2 * cardInset };
    }

    SharedMenuPopup::SharedMenuPopup (SharedMenuOptions o)
        : options (std::move (o))
    {
        addAndMakeVisible (list);
        list.setRowHeight (juce::jmax (1, effectiveRowHeight (options)));
        list.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
        list.setColour (juce::ListBox::outlineColourId, juce::Colours::transparentBlack);

        for (auto* bar : { &list.getVerticalScrollBar(), &list.getHorizontalScrollBar() })
        {
            bar->setColour (juce::ScrollBar::trackColourId, Palette::panel);
            bar->setColour (juce::ScrollBar::thumbColourId, juce::Colours::white.withAlpha ((juce::uint8) 0x80));
        }

        // Sized before scrolling: with no height yet the list would put the
        // initial row just above its visible area.
        const auto size = getMenuSize (options);
        setSize (size.getWidth(), size.getHeight());

        list.updateContent();
        list.setVerticalPosition (0.0);

        const int numItems = (int) options.items.size();
        const int initial = juce::jlimit (0, juce::jmax (0, numItems - 1), options.initialRow);

        if (initial > 0)
            list.scrollToEnsureRowIsOnscreen (initial);
    }

    SharedMenuPopup::~SharedMenuPopup()
    {
        // Moved out first, so that it can run only once whatever it does.
        if (auto onDismiss = std::exchange (options.onDismiss, nullptr))
            onDismiss();
    }

    void SharedMenuPopup::paint (juce::Graphics& g)
    {
        auto style = makeMenuStyle (options.style.menuAccent);
        style.cornerRadius = menuCornerRadius;
        drawCard (g, getLocalBounds().toFloat(), style);
    }

    void SharedMenuPopup::resized()
    {
        list.setBounds (cardInset, cardInset,
                        juce::jmax (0, getWidth() - 2 * cardInset),
                        juce::jmax (0, getHeight() - 2 * cardInset));
    }

    int SharedMenuPopup::getNumRows()
    {
        return (int) options.items.size();
    }

    void SharedMenuPopup::paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height, bool)
    {
        if (! juce::isPositiveAndBelow (rowNumber, (int) options.items.size()))
            return;

        const auto& item = options.items[(size_t) rowNumber];
        const auto& style = options.style;

        if (item.separator)
        {
            g.setColour (style.menuSeparator.withAlpha ((juce::uint8) 0x59));
            g.fillRect (14, height / 2, juce::jmax (0, width - 28), 1);
            return;
        }

        const juce::Rectangle<float> background (4.0f, 2.0f,
                                                 (float) juce::jmax (0, width - 8),
                                                 (float) juce::jmax (0, height - 4));

        if (item.ticked)
        {
            g.setColour (style.menuSelected);
            g.fillRoundedRectangle (background, 12.0f);
        }
        else if (item.enabled && rowNumber == list.getHoveredRow())
        {
            g.setColour (style.menuHover.withAlpha ((juce::uint8) 0xd9));
            g.fillRoundedRectangle (background, 12.0f);
        }

        const auto textColour = item.enabled ? juce::Colours::white : juce::Colours::white.withAlpha ((juce::uint8) 0x59);
        const int textWidth = juce::jmax (0, width - 20);
        juce::Rectangle<int> textArea (10, 0, textWidth, height);

        if (item.ticked)
        {
            const int tickSpace = juce::jmin (textWidth, 16);
            drawMenuTickGlyph (g, juce::Rectangle<int> (12, 6, juce::jmax (0, tickSpace - 4), juce::jmax (0, height - 12)).toFloat());
            textArea = { tickSpace + 10, 0, textWidth - tickSpace, height };
        }

        g.setColour (textColour);
        g.setFont (makeMontserratMediumFont (18.0f));
        g.drawText (item.text, textArea, juce::Justification::centredLeft, true);
    }

    void SharedMenuPopup::listBoxItemClicked (int row, const juce::MouseEvent&)
    {
        if (! juce::isPositiveAndBelow (row, (int) options.items.size()))
            return;

        const auto& item = options.items[(size_t) row];

        if (item.separator || ! item.enabled)
            return;

        // The action runs from a copy and the popup is checked afterwards: the
        // action may tear down the target, and with it, in time, this popup.
        juce::Component::SafePointer<SharedMenuPopup> self (this);

        if (auto action = item.action)
            action();

        if (self == nullptr)
            return;

        if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
            box->dismiss();
    }

    //==============================================================================
    void showSharedMenu (SharedMenuOptions options)
    {
        // Nothing to show the menu in: it is gone as soon as it was asked for.
        if (options.target == nullptr)
        {
            if (options.onDismiss != nullptr)
                options.onDismiss();

            return;
        }

        static TransparentCalloutLnf transparentLook;

        juce::Component* target = options.target.getComponent();
        const auto anchor = options.anchor;
        auto opener = options.opener;
        auto onOpenerClicked = options.onOpenerClicked;

        auto popup = std::make_unique<SharedMenuPopup> (std::move (options));
        auto& box = (new SharedMenuLaunch (std::move (popup), anchor, target, std::move (opener), std::move (onOpenerClicked)))->getBox();

        box.setLookAndFeel (&transparentLook);
        box.setArrowSize (0.0f);
        // Placed again now that there is no border: the box is exactly the card.
        box.updatePosition (anchor, target->getLocalBounds());

        box.setAlpha (0.0f);
        box.setDismissalMouseClicksAreAlwaysConsumed (true);
        juce::Desktop::getInstance().getAnimator().fadeIn (&box, fadeInMs);
    }
}
