#include "StateXml.h"

#include "NumberText.h"

#include <cmath>

namespace
{
const juce::Identifier stateTag{"Parameters"};

double valueOf(const juce::XmlElement& param)
{
    return NumberText::read(param.getStringAttribute("value"));
}

// Every value this code writes takes the short decimal form (six significant digits).
void setValue(juce::XmlElement& param, double value)
{
    param.setAttribute("value", NumberText::shortDecimal(value));
}

template <typename Predicate, typename Change>
void forEachChildWithId(juce::XmlElement& xml, Predicate matches, Change change)
{
    for (auto* child : xml.getChildIterator())
        if (matches(child->getStringAttribute("id")))
            change(*child);
}

void scaleDynamicThresholds(juce::XmlElement& xml, double factor, double lowest)
{
    forEachChildWithId(
        xml, [](const juce::String& id) { return id.endsWith("DynamicThreshold"); },
        [=](juce::XmlElement& p) { setValue(p, juce::jlimit(lowest, 0.0, valueOf(p) * factor)); });
}
// What of a state is kept in the parameter state, and so written into every state saved after it:
// one PARAM per parameter with its id and its value, and of the children this version does not
// know (a newer version's parameters) as many as fit into unknownChildBytes when written. Whatever
// else a host or a preset file put in (other attributes, repeated ids, nested or long content) goes,
// so that a saved state stays small enough to be read back however the state it came from was
// made: the writer escapes characters the reader took raw, which can make a text five times longer.
constexpr size_t unknownChildBytes = 64 * 1024;

std::unique_ptr<juce::XmlElement> keptState(juce::AudioProcessorValueTreeState& parameters,
                                            const juce::XmlElement& xml, int version)
{
    auto kept = std::make_unique<juce::XmlElement>(stateTag);
    kept->setAttribute("stateVersion", version);

    juce::StringArray knownIds;
    for (auto* parameter : parameters.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        if (ranged == nullptr)
            continue;

        const auto id = ranged->getParameterID();
        knownIds.add(id);

        // The parameter state binds to the last child with an id, whatever its tag.
        const juce::XmlElement* stored = nullptr;
        for (auto* child : xml.getChildIterator())
            if (child->getStringAttribute("id") == id)
                stored = child;
        if (stored == nullptr)
            continue;

        // The same number in its shortest exact form: a value reads back bit for bit, and no
        // padding or trailing text a state arrived with is carried on.
        auto* param = kept->createNewChildElement("PARAM");
        param->setAttribute("id", id);
        param->setAttribute("value", NumberText::roundTrip(valueOf(*stored)));
    }

    const auto flat = juce::XmlElement::TextFormat().singleLine().withoutHeader();
    size_t unknownBytes = 0;
    for (auto* child : xml.getChildIterator())
    {
        if (child->isTextElement() || child->getNumChildElements() > 0 ||
            knownIds.contains(child->getStringAttribute("id")))
            continue;

        unknownBytes += child->toString(flat).getNumBytesAsUTF8();
        if (unknownBytes > unknownChildBytes)
            break;
        kept->addChildElement(new juce::XmlElement(*child));
    }

    return kept;
}
} // namespace

juce::XmlElement* findChildWithId(juce::XmlElement& xml, const juce::String& id)
{
    for (auto* child : xml.getChildIterator())
        if (child->getStringAttribute("id") == id)
            return child;
    return nullptr;
}

std::unique_ptr<juce::XmlElement> createStateXml(juce::AudioProcessorValueTreeState& parameters, int version)
{
    // copyState flushes the parameter values into the tree and copies it under the state's lock.
    auto xml = parameters.copyState().createXml();
    if (xml == nullptr)
        xml = std::make_unique<juce::XmlElement>(stateTag);

    // The tree may still carry attributes of whatever state was restored last; the saved state
    // always starts with its version and gets the host's attributes added by the caller.
    xml->removeAllAttributes();
    xml->setAttribute("stateVersion", version);
    return xml;
}

void migrateState(juce::XmlElement& xml, int fromVersion)
{
    auto idIs = [](const char* wanted) { return [wanted](const juce::String& id) { return id == wanted; }; };

    switch (fromVersion)
    {
    case 1:
        for (auto* id : {"adt", "adtWidth"})
            if (auto* child = findChildWithId(xml, id))
                xml.removeChildElement(child, true);
        break;
    case 3:
        forEachChildWithId(
            xml, [](const juce::String& id) { return id == "lowShape" || id == "highShape"; },
            [](juce::XmlElement& p)
            {
                const bool hasValue = p.hasAttribute("value");
                setValue(p, hasValue && valueOf(p) >= 0.5 ? 0.0 : 0.5);
            });
        break;
    case 4:
        scaleDynamicThresholds(xml, 1.0, -12.0);
        break;
    case 5:
        if (findChildWithId(xml, "transientPosition") == nullptr)
        {
            auto* child = xml.createNewChildElement("PARAM");
            child->setAttribute("id", "transientPosition");
            setValue(*child, 0.0);
        }
        break;
    case 6:
        forEachChildWithId(xml, idIs("highShelfFreq"),
                           [](juce::XmlElement& p) { setValue(p, valueOf(p) + 1.0); });
        forEachChildWithId(xml, idIs("compressorRatio"),
                           [](juce::XmlElement& p)
                           {
                               static constexpr double ratios[] = {2.0, 4.0, 8.0, 20.0};
                               const auto index = juce::jlimit(0.0, 3.0, std::nearbyint(valueOf(p)));
                               // NaN survives jlimit; it falls back to the first printed ratio.
                               setValue(p, ratios[std::isfinite(index) ? static_cast<int>(index) : 0]);
                           });
        break;
    case 7:
        scaleDynamicThresholds(xml, 3.0, -40.0);
        break;
    default:
        break;
    }
}

void restoreState(juce::AudioProcessorValueTreeState& parameters, int currentVersion,
                  const StateMigration& migrate, juce::XmlElement xml)
{
    if (!xml.getTagName().equalsIgnoreCase(stateTag.toString()))
        return;

    // Versions below the first one are treated as the first, so a corrupt huge negative
    // version cannot turn the migration loop into a hang.
    const auto fromVersion = std::max(1, xml.getIntAttribute("stateVersion", 1));
    for (int version = fromVersion; version < currentVersion; ++version)
        if (migrate)
            migrate(xml, version);

    for (auto* parameter : parameters.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        if (ranged == nullptr)
            continue;

        const auto id = ranged->getParameterID();
        if (findChildWithId(xml, id) == nullptr)
            xml.createNewChildElement("PARAM")->setAttribute("id", id);

        // Every child with this id is repaired, not only the first: a damaged state may repeat an
        // id, and the parameter state must not pick up the unrepaired copy.
        forEachChildWithId(
            xml, [&id](const juce::String& childId) { return childId == id; },
            [ranged](juce::XmlElement& child)
            {
                if (!child.hasAttribute("value") || !std::isfinite(valueOf(child)))
                    setValue(child, ranged->convertFrom0to1(ranged->getDefaultValue()));
            });
    }

    const auto kept = keptState(parameters, xml, currentVersion);
    parameters.replaceState(juce::ValueTree::fromXml(*kept));

    // The parameter state writes a value only when it differs from the one it holds in the
    // parameter's own units, so a switch a host left at 0.63 (which reads as on) would stay there
    // when the state says 1, and a knob a hair off its stored value would keep the hair. After a
    // restore every parameter holds exactly the normalised form of its stored value.
    for (auto* parameter : parameters.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        if (ranged == nullptr)
            continue;

        const auto* stored = findChildWithId(*kept, ranged->getParameterID());
        if (stored == nullptr)
            continue;

        const auto exact = ranged->convertTo0to1(static_cast<float>(valueOf(*stored)));
        if (ranged->getValue() != exact)
            ranged->setValueNotifyingHost(exact);
    }
}
