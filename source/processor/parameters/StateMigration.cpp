#include "processor/parameters/StateMigration.h"

#include "processor/parameters/NumberText.h"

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
} // namespace

juce::XmlElement* findChildWithId(juce::XmlElement& xml, const juce::String& id)
{
    for (auto* child : xml.getChildIterator())
        if (child->getStringAttribute("id") == id)
            return child;
    return nullptr;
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

bool repairStateXml(juce::XmlElement& xml, int currentVersion, const StateMigration& migrate,
                    const std::vector<StoredParameterDefault>& defaults, juce::StringArray* skipped)
{
    if (!xml.getTagName().equalsIgnoreCase(stateTag.toString()))
        return false;

    // Versions below the first one are treated as the first, so a corrupt huge negative
    // version cannot turn the migration loop into a hang.
    const auto fromVersion = std::max(1, xml.getIntAttribute("stateVersion", 1));
    for (int version = fromVersion; version < currentVersion; ++version)
        if (migrate)
            migrate(xml, version);

    for (const auto& parameter : defaults)
    {
        if (findChildWithId(xml, parameter.id) == nullptr)
            xml.createNewChildElement("PARAM")->setAttribute("id", parameter.id);

        // Every child with this id is repaired, not only the first: a damaged state may repeat an
        // id, and the parameter state must not pick up the unrepaired copy.
        forEachChildWithId(
            xml, [&parameter](const juce::String& childId) { return childId == parameter.id; },
            [&parameter, skipped](juce::XmlElement& child)
            {
                if (!child.hasAttribute("value"))
                {
                    setValue(child, parameter.value);
                    return;
                }
                const auto value = NumberText::readWhole(child.getStringAttribute("value"));
                if (value.has_value() && *value >= parameter.lowest && *value <= parameter.highest)
                    return;
                setValue(child, parameter.value);
                if (skipped != nullptr)
                    skipped->addIfNotAlreadyThere(parameter.id);
            });
    }

    xml.setAttribute("stateVersion", currentVersion);
    xml.setTagName(stateTag.toString());
    return true;
}

std::optional<double> storedParameterValue(const juce::XmlElement& xml, const juce::String& id)
{
    const juce::XmlElement* stored = nullptr;
    for (auto* child : xml.getChildIterator())
        if (child->getStringAttribute("id") == id)
            stored = child;
    if (stored == nullptr)
        return std::nullopt;
    return valueOf(*stored);
}

std::unique_ptr<juce::XmlElement>
keptStateXml(const juce::XmlElement& xml, const std::vector<StoredParameterDefault>& parameters, int version)
{
    constexpr size_t unknownChildBytes = 64 * 1024;

    auto kept = std::make_unique<juce::XmlElement>(stateTag);
    kept->setAttribute("stateVersion", version);

    juce::StringArray knownIds;
    for (const auto& parameter : parameters)
    {
        knownIds.add(parameter.id);

        // The same number in its shortest exact form: a value reads back bit for bit, and no
        // padding or trailing text a state arrived with is carried on.
        if (const auto stored = storedParameterValue(xml, parameter.id))
        {
            auto* param = kept->createNewChildElement("PARAM");
            param->setAttribute("id", parameter.id);
            param->setAttribute("value", NumberText::roundTrip(*stored));
        }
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
