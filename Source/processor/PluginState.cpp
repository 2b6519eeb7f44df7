/*
 * Functions that edit a plug-in state document, either as a value tree or as an XML element, with
 * no state shared between them. Some prepare a restored document: dropping non-finite parameter
 * values, resetting a cabinet index and stripping text nodes before a value tree is built. Others
 * shape what is stored: removing instance-only values, and writing or reading the user
 * impulse-response element as a child of the root.
 */
#include "PluginState.h"

#include <cmath>

namespace PluginState
{
bool isDeveloperReverbParameterID (const juce::String& id)
{
    return id.startsWithIgnoreCase ("reverbRackDevLite") || id.equalsIgnoreCase ("reverbRackDevAudibleLengthDebug");
}

void stripNonPresetState (juce::ValueTree& stateTree)
{
    stateTree.removeProperty (lastTabProperty, nullptr);
    stateTree.removeProperty (shortcutsProperty, nullptr);

    static const juce::Identifier idProperty ("id");

    // Walks backwards so that removing child i leaves the indices still to be visited unchanged.
    for (int i = stateTree.getNumChildren(); --i >= 0;)
    {
        const auto child = stateTree.getChild (i);

        if (child.hasProperty (idProperty) && isDeveloperReverbParameterID (child[idProperty].toString()))
            stateTree.removeChild (i, nullptr);
    }
}

void removeChildElements (juce::XmlElement& root, const juce::String& tag)
{
    for (auto* child = root.getFirstChildElement(); child != nullptr;)
    {
        // Taken before removal, because removeChildElement with true deletes the child.
        auto* next = child->getNextElement();

        if (child->getTagName().equalsIgnoreCase (tag))
            root.removeChildElement (child, true);

        child = next;
    }
}

void dropNonFiniteParameterValues (juce::ValueTree& stateTree)
{
    static const juce::Identifier idProperty ("id"), valueProperty ("value");

    for (int i = stateTree.getNumChildren(); --i >= 0;)
    {
        const auto child = stateTree.getChild (i);

        if (! child.hasProperty (idProperty) || ! child.hasProperty (valueProperty))
            continue;

        // The tree keeps the text; judge it as the parameter tree will read it.
        const auto value = (float) (double) child[valueProperty];

        if (! std::isfinite (value))
            stateTree.removeChild (i, nullptr);
    }
}

void resetCabIndexInState (juce::AudioProcessorValueTreeState& parameters, juce::ValueTree& stateTree,
                           const juce::String& parameterID)
{
    // Nothing is touched when the parameter tree has no such parameter, whatever the state tree
    // holds.
    if (parameters.getParameter (parameterID) == nullptr)
        return;

    static const juce::Identifier idProperty ("id"), valueProperty ("value");

    // Each child is a ValueTree handle that shares its data with the tree, so setting the property
    // on the loop's copy changes the state. Only the first match is set.
    for (auto child : stateTree)
    {
        if (child[idProperty].toString().equalsIgnoreCase (parameterID))
        {
            child.setProperty (valueProperty, 1, nullptr);
            return;
        }
    }
}

void writeUserIRState (juce::XmlElement& root, const juce::String& tag, const juce::StringArray& bankPaths,
                       bool cab1UseUser, int cab1UserIndex, bool cab2UseUser, int cab2UserIndex)
{
    removeChildElements (root, tag);

    auto* element = new juce::XmlElement (tag);
    // A selected slot gets at least index 1, an unselected slot 0: (true, 0) writes 1 and (false,
    // 5) writes 0.
    const auto indexFor = [] (bool use, int index) { return use ? juce::jmax (1, index) : 0; };
    const auto pathFor = [&bankPaths] (bool use, int index)
    {
        // A path is written only when the index lies inside the bank: index 3 with two bank paths
        // writes "".
        return use && index >= 1 && index <= bankPaths.size() ? bankPaths[index - 1] : juce::String();
    };

    element->setAttribute ("schemaVersion", "1");
    element->setAttribute ("cab1UseUser", cab1UseUser ? "1" : "0");
    element->setAttribute ("cab2UseUser", cab2UseUser ? "1" : "0");
    element->setAttribute ("cab1UserIndex", indexFor (cab1UseUser, cab1UserIndex));
    element->setAttribute ("cab2UserIndex", indexFor (cab2UseUser, cab2UserIndex));
    element->setAttribute ("cab1UserPath", pathFor (cab1UseUser, cab1UserIndex));
    element->setAttribute ("cab2UserPath", pathFor (cab2UseUser, cab2UserIndex));

    for (const auto& path : bankPaths)
        element->createNewChildElement ("ir")->setAttribute ("path", path);

    // root takes ownership of the element, which is allocated without being freed here.
    root.addChildElement (element);
}

UserIRStateRecord readUserIRState (const juce::XmlElement& root, const juce::StringArray& acceptedTags)
{
    UserIRStateRecord record;

    for (auto* child : root.getChildIterator())
    {
        // contains with true compares ignoring case, so either the current or the legacy tag can
        // be accepted.
        if (! acceptedTags.contains (child->getTagName(), true))
            continue;

        record.found = true;
        record.cab1UseUser = child->getBoolAttribute ("cab1UseUser", false);
        record.cab2UseUser = child->getBoolAttribute ("cab2UseUser", false);
        record.cab1UserIndex = child->getIntAttribute ("cab1UserIndex", 0);
        record.cab2UserIndex = child->getIntAttribute ("cab2UserIndex", 0);
        record.cabUserPath[0] = child->getStringAttribute ("cab1UserPath");
        record.cabUserPath[1] = child->getStringAttribute ("cab2UserPath");

        // Only "ir" children with a non-blank path join the list, trimmed and in document order.
        for (auto* ir : child->getChildIterator())
        {
            const auto path = ir->getStringAttribute ("path").trim();

            if (ir->getTagName().equalsIgnoreCase ("ir") && path.isNotEmpty())
                record.irPaths.add (path);
        }

        // Only the first accepted element is read; any later one, under either tag, is ignored.
        break;
    }

    return record;
}

juce::String normaliseComparableText (const juce::String& text)
{
    // "\r\n" is replaced first; replacing "\r" first would turn each CR-LF pair into two line
    // breaks.
    return text.replace ("\r\n", "\n").replace ("\r", "\n").trim();
}

juce::ValueTree valueTreeFromXml (const juce::XmlElement& xml)
{
    // The edits are made on a copy, so the caller's element is left untouched.
    juce::XmlElement copy (xml);

    // Depth-first over the copy's elements, without recursion.
    juce::Array<juce::XmlElement*> pending { &copy };

    while (! pending.isEmpty())
    {
        auto* element = pending.removeAndReturn (pending.size() - 1);
        element->deleteAllTextElements();

        // Children are queued after the text elements are deleted, so only elements are ever
        // visited.
        for (auto* child : element->getChildIterator())
            pending.add (child);
    }

    return juce::ValueTree::fromXml (copy);
}
}
