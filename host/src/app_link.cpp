/*
 * Turns a contact link opened by another program into the start page plus the query the client
 * reads at start. The link's scheme is matched without regard to case, its fragment is dropped,
 * and its path must be "add". Its query is split into unescaped name/value pairs. The first
 * non-empty value among alias names gives the user, id and token, which are escaped again into
 * add, add_id and add_t.
 */
#include "app_link.h"

#include <glib.h>

#include <map>
#include <vector>

namespace zelk {
namespace {

std::string unescaped(std::string_view text) {
    std::string spaced(text);
    for (char& c : spaced) {
        // Form encoding: '+' stands for a space and is turned into one before percent-unescaping,
        // so a literal "%2B" still decodes to '+'.
        if (c == '+') c = ' ';
    }
    g_autofree char* plain = g_uri_unescape_string(spaced.c_str(), nullptr);
    // GLib returns null for invalid escapes such as "%zz", and that value then counts as empty.
    return plain != nullptr ? plain : "";
}

std::string escaped(const std::string& text) {
    // No reserved characters are let through, so '&', '=' or '?' inside a value stay escaped and
    // cannot split the built query.
    g_autofree char* out = g_uri_escape_string(text.c_str(), nullptr, FALSE);
    return out;
}

std::map<std::string, std::string> query_values(std::string_view query) {
    std::map<std::string, std::string> values;
    std::size_t start = 0;
    // The loop runs once past the last '&' so that the final pair is read. An empty query or a
    // trailing '&' gives one empty pair, which is skipped.
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string_view::npos) end = query.size();
        const std::string_view pair = query.substr(start, end - start);
        const std::size_t equals = pair.find('=');
        if (!pair.empty()) {
            const std::string name = unescaped(pair.substr(0, equals));
            // The first value of a name counts, as the client reads its own address.
            values.try_emplace(name,
                               equals == std::string_view::npos ? "" : unescaped(pair.substr(equals + 1)));
        }
        start = end + 1;
    }
    return values;
}

// Names are tried in order, and an empty value falls through to the next alias: "u=&user=bob"
// gives "bob".
std::string first_of(const std::map<std::string, std::string>& values,
                     std::initializer_list<const char*> names) {
    for (const char* name : names) {
        const auto found = values.find(name);
        if (found != values.end() && !found->second.empty()) return found->second;
    }
    return {};
}

}  // namespace

std::optional<std::string> start_page_for_link(std::string_view link, std::string_view start_page) {
    const std::string prefix = std::string(kAppLinkScheme) + "://";
    if (link.size() < prefix.size() || g_ascii_strncasecmp(link.data(), prefix.data(), prefix.size()) != 0) {
        return std::nullopt;
    }
    std::string_view rest = link.substr(prefix.size());
    if (const auto fragment = rest.find('#'); fragment != std::string_view::npos)
        rest = rest.substr(0, fragment);
    const std::size_t query_start = rest.find('?');
    std::string_view path = rest.substr(0, query_start);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    if (path != "add") return std::nullopt;
    const auto values = query_values(query_start == std::string_view::npos ? std::string_view{}
                                                                           : rest.substr(query_start + 1));

    std::string user = first_of(values, {"u", "user", "username"});
    // Only one leading '@' is dropped: "u=@bob" gives "bob".
    if (user.starts_with('@')) user.erase(0, 1);
    const std::string id = first_of(values, {"id"});
    const std::string token = first_of(values, {"t", "token"});
    if (user.empty() && id.empty() && token.empty()) return std::nullopt;

    std::vector<std::string> query;
    if (!user.empty()) query.push_back("add=" + escaped(user));
    if (!id.empty()) query.push_back("add_id=" + escaped(id));
    if (!token.empty()) query.push_back("add_t=" + escaped(token));
    std::string page(start_page);
    // "u=bob&t=x" gives "index.html?add=bob&add_t=x", with the parts always in the order add,
    // add_id, add_t.
    for (std::size_t i = 0; i < query.size(); ++i) page += (i == 0 ? "?" : "&") + query[i];
    return page;
}

}  // namespace zelk
