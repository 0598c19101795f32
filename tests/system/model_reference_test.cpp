// Writes the reference of the model from what the library says of itself, and holds docs/model.md against it.
// `make docs` runs it with NRV_REWRITE_DOCS set, which replaces the file.
#include "tests/system/populated_host.h"

#include <fstream>
#include <sstream>

namespace {

constexpr char introduction[] = R"(# The model

Every group, property and command of the KOVA library, with the limits and help texts that the library itself reports.
`make docs` writes this file: to change it, change the tables in `kova-backend/hm_data/`.

A path with `<n>` names a class, whose instances are numbered from 0. The help texts are given as clients see them. An
adapter has only the instances that its chip and configuration call for, and answers what it cannot do as not
supported.
)";

// Makes a text safe inside a table's cell.
std::string escaped(std::string_view text)
{
    std::string cell;
    for (const char c : text.substr(0, text.find_last_not_of(" \t\n") + 1)) {
        if (std::string_view("\\|<*").find(c) != std::string_view::npos)
            cell += '\\';
        cell += c == '\n' ? "<br>" : std::string(1, c == '\t' ? ' ' : c);
    }
    return cell;
}

std::string limits(int datatype, int32_t least, int32_t most, const std::vector<std::string>& values)
{
    const std::string range = std::to_string(least) + " to " + std::to_string(most);
    switch (datatype) {
    case KOVA_TYPE_STRING:
        return "text of " + range + " characters";
    case KOVA_TYPE_INTEGER:
        return "integer, " + range;
    case KOVA_TYPE_IP_ADDRESS:
        return "IP address";
    case KOVA_TYPE_SUBNET_MASK:
        return "subnet mask";
    default:
        std::string choices;
        for (const std::string& value : values)
            choices += (choices.empty() ? "`" : ", `") + value + "`";
        return choices.empty() ? "list" : choices;
    }
}

void describe_properties(std::ostream& out, const Library& library, const std::string& group)
{
    const std::vector<std::string> names = library.children(group, KOVA_SELECT_PROPERTIES);
    const std::vector<std::string> settable = library.children(group, KOVA_SELECT_WRITABLE);
    if (!names.empty())
        out << "\n| property | access | values | help |\n|---|---|---|---|\n";
    for (const std::string& name : names) {
        const node_tag_t tag = member_tag(library, group, name, KOVA_NODE_PROPERTY);
        const KOVA_node_info info = description_of(tag);
        out << "| `" << name << "` | " << (std::ranges::count(settable, name) != 0 ? "settable" : "read") << " | "
            << limits(info.data_type, info.minval, info.maxval, listed_values(tag)) << " | " << escaped(info.node_desc)
            << " |\n";
    }
}

void describe_commands(std::ostream& out, const Library& library, const std::string& group)
{
    for (const std::string& name : library.children(group, KOVA_SELECT_ACTIONS)) {
        const node_tag_t tag = member_tag(library, group, name, KOVA_NODE_ACTION);
        out << "\n**Command `" << name << "`.** " << escaped(description_of(tag).node_desc) << "\n";

        const std::vector<KOVA_param> parameters = parameters_of(tag);
        if (!parameters.empty())
            out << "\n| parameter | presence | values | help |\n|---|---|---|---|\n";
        for (const KOVA_param& parameter : parameters)
            out << "| `" << parameter.param_name << "` | " << (parameter.mandatory ? "required" : "optional") << " | "
                << limits(parameter.datatype, parameter.minval, parameter.maxval, listed_values(parameter)) << " | "
                << escaped(parameter.param_desc) << " |\n";
    }
}

// The text for each kind of group. In the order of their paths, a group comes before those below it.
using Sections = std::map<std::string, std::string>;

Sections describe_model()
{
    Sections sections;

    // Only Tidewell 2 has the NC-SI configurations, and only Orvale the profiles.
    for (const ChipKind chip : {ChipKind::orvale, ChipKind::tidewell2}) {
        const PopulatedHost model{chip};
        for (const std::string& group : model.one_group_of_each_kind()) {
            std::ostringstream out;
            if (const std::string help = escaped(description_of(model.library.tag(group)).node_desc); !help.empty())
                out << "\n" << help << "\n";
            describe_properties(out, model.library, group);
            describe_commands(out, model.library, group);
            sections.emplace(model.kind_of(group), out.str());
        }
    }
    return sections;
}

// The anchor that Markdown gives to a heading.
std::string anchor_of(std::string heading)
{
    std::erase_if(heading, [](unsigned char c) { return !isalnum(c); });
    std::ranges::transform(heading, heading.begin(), [](unsigned char c) { return tolower(c); });
    return heading;
}

std::string reference(const Sections& sections)
{
    std::ostringstream contents, body;
    for (const auto& [kind, text] : sections) {
        const std::string title = kind.empty() ? "ROOT" : kind;
        const size_t depth = kind.empty() ? 0 : 1 + std::ranges::count(kind, '/');
        contents << std::string(2 * depth, ' ') << "- [`" << title.substr(title.rfind('/') + 1) << "`](#"
                 << anchor_of(title) << ")\n";
        body << "\n## `" << title << "`\n" << text;
    }
    return introduction + ("\n" + contents.str()) + body.str();
}

// Each class has one builder.
ptrdiff_t declared_classes()
{
    ptrdiff_t count = 0;
    for (const std::string header : {"adapter_classes.h", "iscsi_classes.h", "port_classes.h"}) {
        std::ifstream file(source_path("kova-backend/hm_data/" + header));
        for (std::string line; std::getline(file, line);)
            count += line.starts_with("node* initialize_");
    }
    return count;
}

TEST(ModelReference, SaysWhatTheLibrarySays)
{
    const Sections sections = describe_model();
    ASSERT_EQ(std::ranges::count_if(sections, [](const auto& section) { return section.first.ends_with("<n>"); }),
              declared_classes())
        << "PopulatedHost gives some class no instance";

    const std::string path = source_path("docs/model.md");
    const std::string fresh = reference(sections);
    if (getenv("NRV_REWRITE_DOCS"))
        std::ofstream(path) << fresh;

    std::ostringstream stored;
    stored << std::ifstream(path).rdbuf();
    EXPECT_TRUE(stored.str() == fresh) << "docs/model.md is stale: run `make docs`";
}

} // namespace
