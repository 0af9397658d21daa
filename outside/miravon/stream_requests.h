#pragma once
// The media service requests that lead to a live stream (GetStreamUri) and the RTSP address a
// client opens, with the session's credentials in it.
#include <optional>
#include <string>
#include <string_view>

namespace miravon {

// Body of GetStreamUri for RTP unicast over RTSP of a profile.
std::string getStreamUriBody(std::string_view profileToken);
// The Uri of GetStreamUriResponse's MediaUri; nullopt for a fault or another answer.
std::optional<std::string> parseStreamUri(std::string_view text);
// rtsp://user:password@host... with both percent-encoded; the address unchanged when the user is
// empty or the address already carries credentials.
std::string withCredentials(const std::string& uri, const std::string& user, const std::string& password);

}  // namespace miravon
