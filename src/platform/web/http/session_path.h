#pragma once
// The address of a session's routes: /_s/<session id>/<route>, with or without a query after it.
// One reading for the request handler, which serves the route, and for the front end's question
// whether a request is one of the server's own users', asked before any worker sees it.
#include <optional>
#include <string_view>

namespace web {

struct SessionPath {
    std::string_view id;      // up to the next '/' (or the query, or the end)
    std::string_view route;   // after that '/', up to the query; empty when there is none
};

// The session id and route of a path (or of a URI, whose query is left out); none when it does not
// begin with /_s/.
inline std::optional<SessionPath> sessionPath(std::string_view path) {
    constexpr std::string_view kPrefix = "/_s/";
    if (!path.starts_with(kPrefix)) return std::nullopt;
    path.remove_prefix(kPrefix.size());
    path = path.substr(0, path.find('?'));
    const auto slash = path.find('/');
    if (slash == std::string_view::npos) return SessionPath{path, {}};
    return SessionPath{path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace web
