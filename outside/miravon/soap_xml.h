#pragma once
// Lenient reading of SOAP answers: elements are found by local name, whatever their prefix and
// whether or not the prefix is bound, because devices vary in both.
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace miravon {

std::string_view localName(const char* qualifiedName);

// Parses without namespace checks; false if the text is not XML at all. pugixml builds and frees
// the tree without recursion, and the walks below follow its links, so how deep an answer nests is
// bounded only by its size.
bool parseLenient(std::string_view text, pugi::xml_document& doc);

// First child element with the local name, or an empty node.
pugi::xml_node childByLocalName(pugi::xml_node parent, std::string_view name);
// First element below `root` (depth first) with the local name, or an empty node.
pugi::xml_node findByLocalName(pugi::xml_node root, std::string_view name);
// Every element below `root` with the local name, in document order.
std::vector<pugi::xml_node> findAllByLocalName(pugi::xml_node root, std::string_view name);

// Text of a child path such as {"IPv4", "Config", "Manual", "Address"}; empty if missing.
std::string textAt(pugi::xml_node from, std::initializer_list<std::string_view> path);

// The first element inside the envelope's Body, or an empty node.
pugi::xml_node soapBodyContent(const pugi::xml_document& doc);
// True when the body holds a Fault.
bool isSoapFault(const pugi::xml_document& doc);

// Text with leading and trailing white space removed.
std::string trimmed(std::string_view text);

// Escapes &, <, >, " and ' for element text and attribute values.
std::string xmlEscape(std::string_view text);

}  // namespace miravon
