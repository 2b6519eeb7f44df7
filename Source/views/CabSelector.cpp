#include "CabSelector.h"

#include "editor/ControlCallbacks.h"
#include "editor/EmbeddedFonts.h"
#include "editor/Palette.h"
#include "editor/QorvaneAudioProcessorEditor.h"
#include "editor/UiAnimations.h"
#include "processor/EmbeddedResources.h"
#include "processor/QorvaneAudioProcessor.h"
#include "processor/UserFolders.h"

#include <random>

namespace
{
    const juce::String slot2ParameterID { "cab2Index" };
    const juce::String emptyCatalogueName { "Vyr Cab 1" };
    const juce::String userIRsTitle { "User IRs" };
    const juce::Identifier hoverInstalledProperty { "vyrnox_hoverFaderInstalled" };

    constexpr float cornerSize = 12.0f;
    constexpr float arrowFontHeight = 21.0f, comboFontHeight = 18.0f;
    constexpr int comboTextInset = 10;
    constexpr int anchorShiftRight = 22, anchorShiftLeft = 24;
    constexpr int slot1FallbackItem = 1, slot2FallbackItem = 7;
    constexpr int unscrolledMenuLimit = 11;
    constexpr int actionRows = 3;   // "Select User IRs", "Reload Factory IRs", the separator

    // The characters a name's runs of space are made of: those the C library
    // calls space in a UTF-8 locale (not U+0085, which it counts as a control),
    // and the no-break spaces it leaves out.
    bool isSpaceCharacter (juce::juce_wchar c) noexcept
    {
        switch (c)
        {
            case 0x09: case 0x0a: case 0x0b: case 0x0c: case 0x0d: case 0x20:
            case 0xa0: case 0x1680:
            case 0x2000: case 0x2001: case 0x2002: case 0x2003: case 0x2004: case 0x2005:
            case 0x2006: case 0x2007: case 0x2008: case 0x2009: case 0x200a:
            case 0x2028: case 0x2029: case 0x202f: case 0x205f: case 0x3000:
                return true;
            default:
                return false;
        }
    }

    juce::String trimSpaces (const juce::String& text)
    {
        auto start = text.getCharPointer();

        while (! start.isEmpty() && isSpaceCharacter (*start))
            ++start;

        auto end = start.findTerminatingNull();

        while (end > start && isSpaceCharacter (*(end - 1)))
            --end;

        return juce::String (start, end);
    }

    // One engine per thread, seeded once from the system's entropy.
    std::mt19937& randomEngine()
    {
        thread_local std::mt19937 engine { std::random_device{}() };
        return engine;
    }

    // A uniform position in [0, n): multiply-shift with rejection, so that no
    // position is favoured.
    int uniformBelow (int n)
    {
        auto& engine = randomEngine();
        const auto range = (juce::uint64) n;
        const auto threshold = (juce::uint32) ((0x100000000ull - range) % range);

        for (;;)
        {
            const auto product = (juce::uint64) (juce::uint32) engine() * range;

            if ((juce::uint32) product >= threshold)
                return (int) (product >> 32);
        }
    }

    void paintBar (juce::Graphics& g, const juce::Path& shape, const juce::Component& part, bool hovered, bool pressed)
    {
        auto fill = hoverColour (part, hovered, Palette::panel, Palette::panelHover);

        if (pressed)
            fill = Palette::panelHover.brighter (0.05f);

        g.setColour (fill);
        g.fillPath (shape);
    }
}

//==============================================================================
// The bar's shared look: the three parts fill with the panel grey, brighter
// while hovered and while the menu is open; white text.
class CabSelector::CabSelectorLookAndFeel : public juce::LookAndFeel_V4
{
public:
    explicit CabSelectorLookAndFeel (CabSelector& owner) : selector (&owner) {}

    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                               bool highlighted, bool down) override
    {
        registerOnce (button);

        const auto bounds = button.getLocalBounds().toFloat();
        const auto text = button.getButtonText().trim();
        const bool left = text == "<", right = text == ">";

        juce::Path shape;
        shape.addRoundedRectangle (bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(),
                                   cornerSize, cornerSize, left, right, left, right);

        paintBar (g, shape, button, highlighted || down || isMenuOpen(), down);
    }

    juce::Font getTextButtonFont (juce::TextButton&, int) override
    {
        return makeMontserratMediumFont (arrowFontHeight);
    }

    void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool) override
    {
        g.setColour (juce::Colours::white);
        g.setFont (makeMontserratMediumFont (arrowFontHeight));
        g.drawText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, true);
    }

    void drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box) override
    {
        registerOnce (box);

        const bool over = box.isMouseOver (true);
        const bool pressed = over && juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown();

        juce::Path shape;
        shape.addRectangle (0.0f, 0.0f, (float) width, (float) height);
        paintBar (g, shape, box, over || isMenuOpen(), pressed);

        auto text = box.getText();

        if (text.isEmpty())
            text = box.getItemText (box.indexOfItemId (box.getSelectedId()));

        const auto area = juce::Rectangle<int> (comboTextInset, comboTextInset,
                                                juce::jmax (0, width - 2 * comboTextInset),
                                                juce::jmax (0, height - 2 * comboTextInset));
        g.setColour (juce::Colours::white);
        g.setFont (makeMontserratMediumFont (comboFontHeight));
        g.drawText (text, area, juce::Justification::centredLeft, true);
    }

private:
    bool isMenuOpen() const
    {
        return selector != nullptr && selector->isMenuOpen();
    }

    // A part first drawn without the hover registry's fade gets it.
    static void registerOnce (juce::Component& part)
    {
        auto& properties = part.getProperties();

        if (properties.contains (hoverInstalledProperty))
            return;

        registerHover (part, false);
        properties.set (hoverInstalledProperty, true);
    }

    juce::Component::SafePointer<CabSelector> selector;
};

//==============================================================================
// A load's input, made on the message thread and owned by the loader thread.
struct CabSelector::LoadJob
{
    juce::Component::SafePointer<CabSelector> selector;   // carried, never read on the loader thread
    int generation = 0;
    UserIRListing listing;                  // what the choice names; listed on the loader thread
    UserIRListing::FolderLister lister;
    UserIRBatchLoader::Limits limits;
};

// A load's output, posted to the message thread.
struct CabSelector::LoadResult
{
    juce::Component::SafePointer<CabSelector> selector;
    int generation = 0;
    std::vector<AmpCore::UserIRBank::IR> irs;
    int selectIndex = 1;
    UserIRBatchLoader::Counts counts;
    juce::File deniedFolder;
    juce::File sourceFolder;
    bool nothingListed = false;             // no supported file was found: nothing was loaded
};

//==============================================================================
void CabSelector::CabComboBox::mouseDown (const juce::MouseEvent&)
{
    // The combo box's own list never opens: the shared menu stands in for it.
    owner->flashChange();
    owner->showMenu();
}

//==============================================================================
CabSelector::CabSelector (QorvaneAudioProcessor& p, const juce::String& id)
    : processor (p), parameterID (id), slot (id == slot2ParameterID ? 2 : 1)
{
    lookAndFeel = std::make_unique<CabSelectorLookAndFeel> (*this);

    const auto& catalogue = getFactoryCabIRs();

    for (size_t i = 0; i < catalogue.size(); ++i)
        if (catalogue[i].name.isNotEmpty())
            combo.addItem (catalogue[i].name, (int) i + 1);

    if (catalogue.empty())
        combo.addItem (emptyCatalogueName, 1);

    combo.setColour (juce::ComboBox::textColourId, juce::Colours::transparentBlack);
    combo.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    combo.setWantsKeyboardFocus (false);
    combo.setLookAndFeel (lookAndFeel.get());
    addAndMakeVisible (combo);
    registerHover (combo, true);

    if (auto* parameter = processor.getValueTreeState().getParameter (parameterID))
        attachment = std::make_unique<ComboBoxParameterAttachment> (*parameter, combo);

    // The attachment selects the parameter's item whenever the host moves it.
    // In user mode the slot still plays its user entry, so the bar goes on
    // naming it; the factory item stays with the parameter, unseen.
    combo.onChange = [this]
    {
        if (userMode)
            showUserEntry();
    };

    for (auto* arrow : { &prevButton, &nextButton })
    {
        arrow->setLookAndFeel (lookAndFeel.get());
        registerHover (*arrow, false);
        arrow->setWantsKeyboardFocus (false);
        addAndMakeVisible (*arrow);
    }

    refreshFromProcessor();

    prevButton.onClick = [this] { selectPrevious(); };
    nextButton.onClick = [this] { selectNext(); };
}

CabSelector::~CabSelector()
{
    // A control held now ends its drag as it dies, with nothing of this
    // component left to run.
    clearControlCallbacks (*this);

    stopLoader();

    combo.setLookAndFeel (nullptr);
    prevButton.setLookAndFeel (nullptr);
    nextButton.setLookAndFeel (nullptr);

    fileChooser.reset();
    attachment.reset();
}

//==============================================================================
int CabSelector::factoryCount() const
{
    return juce::jmax (1, getNumFactoryCabIRs());
}

float CabSelector::parameterPlainValue() const
{
    if (auto* value = processor.getValueTreeState().getRawParameterValue (parameterID))
        return value->load();

    return 0.0f;
}

int CabSelector::getSelectedIndex() const
{
    if (userMode)
        return juce::jmax (1, userIndex);

    return juce::jlimit (1, factoryCount(), combo.getSelectedId());
}

int CabSelector::getListSize() const
{
    return userMode ? processor.getUserIRNames().size() : factoryCount();
}

void CabSelector::selectFactoryItem (int itemId)
{
    // Synchronous, so that the attachment has set the parameter (in one
    // gesture) when this returns.
    combo.setSelectedId (itemId, juce::sendNotificationSync);
}

void CabSelector::showUserText (const juce::String& text)
{
    combo.setText (normaliseDisplayName (text), juce::dontSendNotification);
    combo.repaint();
}

void CabSelector::selectionChanged()
{
    if (onSelectionChanged)
        onSelectionChanged();
}

void CabSelector::refreshFromProcessor()
{
    int k = processor.getUserIRIndex (slot);

    if (refreshPause != nullptr)
        refreshPause();

    auto names = processor.getUserIRNames();

    // A user index past the bank (a smaller bank was loaded through the other
    // selector): the slot goes back to the factory cabinet the bar shows, as
    // the bar's arrows and a saved preset expect. The two reads above may
    // straddle a host's restore on another thread (an old index against the
    // new bank), so the processor judges index and bank together, and the
    // slot is read again after it has.
    if (k > names.size())
    {
        processor.clearUserIRPastBank (slot);
        k = processor.getUserIRIndex (slot);
        names = processor.getUserIRNames();
    }

    if (k >= 1 && k <= names.size())
    {
        userMode = true;
        userIndex = k;
        showUserText ("User: " + names[k - 1]);
        return;
    }

    userMode = false;
    int v = juce::roundToInt (parameterPlainValue());

    if (v < 1 || v > factoryCount())
        v = slot == 2 ? slot2FallbackItem : slot1FallbackItem;

    combo.setText ({}, juce::dontSendNotification);
    selectFactoryItem (juce::jmin (factoryCount(), v));
    combo.repaint();
}

void CabSelector::selectFactoryIR (int itemId)
{
    processor.clearUserIR (slot);
    userMode = false;
    combo.setText ({}, juce::dontSendNotification);
    selectFactoryItem (itemId);
    combo.repaint();
    selectionChanged();
}

void CabSelector::selectUserIR (int index)
{
    userMode = true;
    userIndex = juce::jmax (1, index);
    processor.selectUserIR (slot, userIndex);
    showUserEntry();
    selectionChanged();
}

void CabSelector::showUserEntry()
{
    const auto names = processor.getUserIRNames();
    showUserText (userIndex <= names.size() ? "User: " + names[userIndex - 1] : juce::String ("User cabs"));
}

void CabSelector::setUserMode (bool shouldUseUserIRs)
{
    const int bankSize = processor.getUserIRNames().size();

    if (shouldUseUserIRs && bankSize > 0)
    {
        userMode = true;
        userIndex = juce::jlimit (1, bankSize, userIndex);
        selectUserIR (userIndex);
        return;
    }

    userMode = false;
    processor.clearUserIR (slot);

    // In user mode the combo box holds text, not an item: the parameter keeps
    // the last factory item then.
    int id = combo.getSelectedId();

    if (id <= 0 || id > factoryCount())
        id = juce::roundToInt (parameterPlainValue());

    if (id <= 0 || id > factoryCount())
        id = 1;

    combo.setText ({}, juce::dontSendNotification);
    selectFactoryItem (id);
    combo.repaint();
    selectionChanged();
}

void CabSelector::selectPrevious()
{
    flashChange();

    if (userMode)
    {
        const int n = processor.getUserIRNames().size();

        if (n == 0)
            return;

        selectUserIR (userIndex < 2 ? n : userIndex - 1);
        return;
    }

    const int id = combo.getSelectedId(), last = factoryCount();
    selectFactoryItem (id == 1 ? last : id - 1);
    selectionChanged();
}

void CabSelector::selectNext()
{
    flashChange();

    if (userMode)
    {
        const int n = processor.getUserIRNames().size();

        if (n == 0)
            return;

        selectUserIR (userIndex < n ? userIndex + 1 : 1);
        return;
    }

    const int id = combo.getSelectedId(), last = factoryCount();
    selectFactoryItem (id == last ? 1 : id + 1);
    selectionChanged();
}

//==============================================================================
juce::String CabSelector::normaliseDisplayName (const juce::String& text)
{
    if (text.isEmpty())
        return text;

    juce::String result;
    result.preallocateBytes (text.getNumBytesAsUTF8());
    bool inSpace = false;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (isSpaceCharacter (c))
        {
            if (! inSpace)
                result << ' ';

            inSpace = true;
            continue;
        }

        inSpace = false;
        result << juce::String::charToString (c);
    }

    return trimSpaces (result);
}

//==============================================================================
void CabSelector::flashChange()
{
    // The animation registry's click flash has the same curve (up over 50 ms,
    // down over 300 ms); the editor's timer repaints the bar while it runs.
    startClickFlash (*this);
    repaint();
}

bool CabSelector::isFlashing (juce::uint32) const
{
    return getClickFlashAmount (*this) > 0.0f;
}

void CabSelector::paintOverChildren (juce::Graphics& g)
{
    const float alpha = juce::jlimit (0.0f, 1.0f, getClickFlashAmount (*this)) * flashPeakAlpha;

    if (alpha <= 0.0f)
        return;

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) juce::roundToInt (alpha * 255.0f)));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), cornerSize);
}

void CabSelector::resized()
{
    const int h = getHeight();
    prevButton.setBounds (0, 0, arrowWidth, h);
    combo.setBounds (arrowWidth, 0, comboWidth, h);
    nextButton.setBounds (arrowWidth + comboWidth, 0, arrowWidth, h);
}

//==============================================================================
std::vector<vyrnox::presets::SharedMenuItem> CabSelector::makeMenuItems()
{
    using vyrnox::presets::SharedMenuItem;
    juce::Component::SafePointer<CabSelector> safeThis (this);
    std::vector<SharedMenuItem> items;

    SharedMenuItem choose;
    choose.text = "Select User IRs";
    choose.action = [safeThis] { if (safeThis != nullptr) safeThis->chooseUserIRs(); };
    items.push_back (choose);

    // Enabled in both modes: it is the only way back from a user bank.
    SharedMenuItem reload;
    reload.text = "Reload Factory IRs";
    reload.action = [safeThis]
    {
        if (safeThis != nullptr)
        {
            // Flashes like every other change made from the bar.
            safeThis->combo.repaint();
            safeThis->setUserMode (false);
            safeThis->flashChange();
        }
    };
    items.push_back (reload);

    SharedMenuItem separator;
    separator.separator = true;
    items.push_back (separator);

    if (userMode)
    {
        const auto names = processor.getUserIRNames();
        const int ticked = juce::jlimit (1, juce::jmax (1, names.size()), userIndex);

        for (int k = 1; k <= names.size(); ++k)
        {
            SharedMenuItem row;
            row.text = names[k - 1];
            row.ticked = k == ticked;
            row.action = [safeThis, k]
            {
                if (safeThis != nullptr)
                {
                    safeThis->selectUserIR (k);
                    safeThis->flashChange();
                }
            };
            items.push_back (row);
        }

        return items;
    }

    const auto& catalogue = getFactoryCabIRs();
    const int id = combo.getSelectedId();
    const int ticked = id <= 0 ? 1 : juce::jlimit (1, factoryCount(), id);

    for (int k = 1; k <= factoryCount(); ++k)
    {
        SharedMenuItem row;
        row.text = catalogue.empty() ? emptyCatalogueName : catalogue[(size_t) k - 1].name;
        row.ticked = k == ticked;
        row.action = [safeThis, k]
        {
            if (safeThis != nullptr)
            {
                safeThis->selectFactoryIR (k);
                safeThis->flashChange();
            }
        };
        items.push_back (row);
    }

    return items;
}

int CabSelector::getMenuInitialRow() const
{
    if (userMode)
    {
        const int count = processor.getUserIRNames().size();
        const int ticked = count == 0 ? 0 : juce::jlimit (1, count, userIndex);
        return ticked <= 2 ? actionRows : ticked + 1;
    }

    const int id = combo.getSelectedId();
    const int ticked = id <= 0 ? 1 : juce::jlimit (1, factoryCount(), id);
    return ticked < unscrolledMenuLimit ? 0 : ticked + 1;
}

void CabSelector::showMenu()
{
    if (menuOpen)
        return;

    auto* top = getTopLevelComponent();
    auto anchor = top->getLocalArea (&combo, combo.getLocalBounds());

    if (anchor.getX() + anchor.getWidth() / 2 < top->getWidth() / 2)
        anchor = anchor.translated (anchorShiftRight, 0);
    else
        anchor = anchor.translated (-anchorShiftLeft, 0);

    vyrnox::presets::SharedMenuOptions options;
    options.target = top;
    options.anchor = anchor;
    options.style.background = juce::Colour (0xff383838);
    options.style.cornerRadius = 12.0f;
    options.style.textColour = juce::Colour (0xfff2f0e9);
    options.style.menuAccent = juce::Colour (0xff4c4c4c);
    options.style.menuSelected = juce::Colour (0xff1c1c1c);
    options.style.menuHover = juce::Colour (0xff8e8e8e);
    options.style.menuSeparator = juce::Colours::black;
    options.style.rowHeight = 28;
    options.style.maxVisibleRows = 15;
    options.items = makeMenuItems();
    options.rowHeight = 0;
    options.initialRow = getMenuInitialRow();

    juce::Component::SafePointer<CabSelector> safeThis (this);
    options.onDismiss = [safeThis]
    {
        if (safeThis == nullptr)
            return;

        safeThis->menuOpen = false;

        for (auto* part : { (juce::Component*) &safeThis->combo, (juce::Component*) &safeThis->prevButton,
                            (juce::Component*) &safeThis->nextButton })
            setHoverLatched (*part, false);

        safeThis->repaint();
    };

    // A second click on the combo box only flashes; the menu stays.
    options.opener = &combo;
    options.onOpenerClicked = [safeThis]
    {
        if (safeThis != nullptr)
            safeThis->flashChange();
    };

    menuOpen = true;

    for (auto* part : { (juce::Component*) &combo, (juce::Component*) &prevButton, (juce::Component*) &nextButton })
        setHoverLatched (*part, true);

    repaint();
    vyrnox::presets::showSharedMenu (std::move (options));
}

//==============================================================================
std::optional<int> CabSelector::pickRandomIndexExcluding (int count, int exclude, int secondExclude)
{
    if (count <= 1)
        return std::nullopt;

    std::vector<int> candidates;

    for (int i = 1; i <= count; ++i)
        if (i != exclude && (secondExclude <= 0 || i != secondExclude))
            candidates.push_back (i);

    if (candidates.empty())
        for (int i = 1; i <= count; ++i)
            if (i != exclude)
                candidates.push_back (i);

    if (candidates.empty())
        return std::nullopt;

    return candidates[(size_t) uniformBelow ((int) candidates.size())];
}

void CabSelector::randomizeCabs (CabSelector& cab1, CabSelector& cab2)
{
    const int current1 = cab1.getSelectedIndex(), current2 = cab2.getSelectedIndex();
    const auto pick1 = pickRandomIndexExcluding (cab1.getListSize(), current1, -1);
    const int secondExclude = pick1.has_value() && cab1.isUserMode() == cab2.isUserMode() ? *pick1 : -1;
    const auto pick2 = pickRandomIndexExcluding (cab2.getListSize(), current2, secondExclude);

    const auto apply = [] (CabSelector& cab, std::optional<int> pick, int current)
    {
        if (! pick.has_value() || *pick == current)
            return false;

        if (cab.isUserMode())
            cab.selectUserIR (*pick);
        else
            cab.selectFactoryIR (*pick);

        return true;
    };

    const bool changed1 = apply (cab1, pick1, current1);
    const bool changed2 = apply (cab2, pick2, current2);

    if (changed1)
        cab1.flashChange();

    if (changed2)
        cab2.flashChange();
}

//==============================================================================
void CabSelector::stopLoader()
{
    // Any result still on its way belongs to the load stopped here.
    ++loadGeneration;
    loadRunning = false;
    cancelLoad = true;

    if (loaderThread != nullptr && loaderThread->joinable())
        loaderThread->join();

    loaderThread.reset();
    cancelLoad = false;
}

void CabSelector::cancelUserIRLoad()
{
    if (! loadRunning)
        return;

    stopLoader();
    fileChooser.reset();
}

void CabSelector::chooseUserIRs()
{
    // JUCE's browser lists the home among its places and, given no folder,
    // opens in the working directory, copying either path unchecked: under a
    // home or working directory it cannot read (inside a host, which keeps
    // its own), it is not opened at all.
    if (! UserFolders::isJuceHomeReadable() || ! UserFolders::isJuceWorkingDirectoryReadable())
        return;

    stopLoader();

   #if JUCE_LINUX || JUCE_BSD
    constexpr bool useNativeDialog = false;   // zenity and kdialog cannot offer files and folders at once
   #else
    constexpr bool useNativeDialog = true;
   #endif

    fileChooser = std::make_unique<juce::FileChooser> ("Select IR files or a folder (.wav/.aif/.aiff)", juce::File(),
                                                       "*.wav;*.aif;*.aiff", useNativeDialog);

    const int chooserFlags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                      | juce::FileBrowserComponent::canSelectDirectories | juce::FileBrowserComponent::canSelectMultipleItems;

    juce::Component::SafePointer<CabSelector> safeThis (this);
    fileChooser->launchAsync (chooserFlags, [safeThis] (const juce::FileChooser& chooser)
    {
        if (safeThis != nullptr)
            safeThis->startUserIRLoad (chooser.getResults());
    });
}

void CabSelector::startUserIRLoad (const juce::Array<juce::File>& chosen)
{
    if (chosen.isEmpty())
    {
        fileChooser.reset();
        return;
    }

    // Only what the choice names is worked out here: listing its folders may
    // take long (many entries to skip) and runs on the loader thread.
    auto listing = UserIRListing::ofChoice (chosen);

    if (listing.roots.isEmpty())
    {
        fileChooser.reset();

        // Only folders whose names could not be read were chosen.
        if (! listing.denied.isEmpty())
            showUserIRsMessage (permissionMessage (UserIRListing::displayNameOf (listing.denied.getFirst())));

        return;
    }

    // A newer choice wins: the running load stops and its result is dropped.
    auto keptChooser = std::move (fileChooser);
    stopLoader();
    fileChooser = std::move (keptChooser);

    auto job = std::make_unique<LoadJob>();
    job->selector = this;
    job->generation = loadGeneration;
    job->listing = std::move (listing);
    job->lister = folderLister;
    job->limits = limits;

    loadRunning = true;
    loaderThread = std::make_unique<std::thread> ([this, j = std::move (job)]() mutable
                                                  { loadUserIRs (std::move (j), cancelLoad); });
}

void CabSelector::loadUserIRs (std::unique_ptr<LoadJob> job, const std::atomic<bool>& cancel)
{
    auto& listing = job->listing;
    listing.listRoots (job->lister, cancel);

    if (cancel.load())
        return;

    UserIRBatchLoader::Outcome outcome;

    if (! listing.files.isEmpty())
        outcome = UserIRBatchLoader::load (listing.files, listing.preferredFile, job->limits, cancel);

    if (cancel.load())
        return;

    // The counts travel with the entries; nothing of the selector is touched
    // on this thread.
    auto result = std::make_shared<LoadResult>();
    result->selector = std::move (job->selector);
    result->generation = job->generation;
    result->irs = std::move (outcome.irs);
    result->selectIndex = outcome.selectIndex;
    result->counts = outcome.counts;
    result->counts.unreadable += listing.refusedFiles;
    result->deniedFolder = listing.denied.isEmpty() ? juce::File() : listing.denied.getFirst();
    result->sourceFolder = listing.sourceFolder;
    result->nothingListed = listing.files.isEmpty();

    juce::MessageManager::callAsync ([result]
    {
        if (auto* selector = result->selector.getComponent())
            selector->handleUserIRLoadResult (*result);
    });
}

void CabSelector::handleUserIRLoadResult (LoadResult& result)
{
    // A state restored while this load ran wins: its refresh, due on the
    // editor's next tick, runs first and cancels the load.
    if (auto* editor = findParentComponentOfClass<QorvaneAudioProcessorEditor>())
        editor->runPendingFullRefresh();

    if (result.generation != loadGeneration || ! loadRunning)
        return;

    loadRunning = false;

    if (! result.nothingListed)
        lastCounts = result.counts;

    if (loaderThread != nullptr && loaderThread->joinable())
        loaderThread->join();   // it posted this result as its last act

    loaderThread.reset();

    if (result.irs.empty())
    {
        fileChooser.reset();

        // When no file was found, the message is about the choice itself,
        // whose names are trimmed; otherwise about the files that failed.
        const auto nameOf = [&result] (const juce::File& file)
        {
            const auto name = UserIRListing::displayNameOf (file);
            return result.nothingListed ? trimSpaces (name) : name;
        };

        if (result.deniedFolder != juce::File())
            showUserIRsMessage (permissionMessage (nameOf (result.deniedFolder)));
        else
            showUserIRsMessage ("No valid cabs could be loaded from " + nameOf (result.sourceFolder) + ".");
        return;
    }

    const int count = (int) result.irs.size();
    processor.setUserIRBank (std::move (result.irs));
    userIndex = juce::jlimit (1, count, result.selectIndex);
    setUserMode (true);
    fileChooser.reset();

    juce::Component::SafePointer<CabSelector> safeThis (this);

    if (onBankChanged)
        onBankChanged();

    if (safeThis == nullptr)
        return;

    if (result.deniedFolder != juce::File())
        showUserIRsMessage (permissionMessage (UserIRListing::displayNameOf (result.deniedFolder)));
    else if (result.counts.failures() > 0)
        showUserIRsMessage (juce::String (result.counts.failures()) + " cabs couldn't be loaded.");
}

juce::String CabSelector::permissionMessage (const juce::String& folderName) const
{
    return processor.getName() + " doesn't have permission to access " + folderName + ".";
}

void CabSelector::showUserIRsMessage (const juce::String& message)
{
    if (auto* editor = findParentComponentOfClass<QorvaneAudioProcessorEditor>())
        editor->showOkDialog (userIRsTitle, message, nullptr);
}
