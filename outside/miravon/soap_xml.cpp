#include "outside/miravon/soap_xml.h"

#include <cstring>

namespace miravon {

std::string_view localName(const char* qualifiedName) {
  std::string_view name(qualifiedName ? qualifiedName : "");
  size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool parseLenient(std::string_view text, pugi::xml_document& doc) {
  // Skip anything before the first element: some devices send a broken XML declaration (curly
  // quotes) or stray bytes in front of the envelope.
  size_t start = 0;
  while (true) {
    start = text.find('<', start);
    if (start == std::string_view::npos) return false;
    if (start + 1 < text.size() && (text[start + 1] == '?' || text[start + 1] == '!')) {
      size_t end = text.find('>', start);
      if (end == std::string_view::npos) return false;
      start = end + 1;
      continue;
    }
    break;
  }
  std::string_view body = text.substr(start);
  pugi::xml_parse_result r = doc.load_buffer(body.data(), body.size(), pugi::parse_default, pugi::encoding_utf8);
  return r && doc.document_element();
}

pugi::xml_node childByLocalName(pugi::xml_node parent, std::string_view name) {
  for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && localName(c.name()) == name) return c;
  return {};
}

namespace {

// Visits the elements below `root` in document order until `visit` returns true, and returns that
// element (or an empty node). Walks by the tree's own links instead of recursing: an answer may
// nest elements as deep as its size allows, far deeper than a thread's stack could follow.
template <class Visit>
pugi::xml_node walkElements(pugi::xml_node root, Visit visit) {
  pugi::xml_node n = root.first_child();
  while (n) {
    if (n.type() == pugi::node_element) {
      if (visit(n)) return n;
      if (pugi::xml_node child = n.first_child()) {
        n = child;
        continue;
      }
    }
    while (n != root && !n.next_sibling()) n = n.parent();
    if (n == root) break;
    n = n.next_sibling();
  }
  return {};
}

}  // namespace

pugi::xml_node findByLocalName(pugi::xml_node root, std::string_view name) {
  return walkElements(root, [name](pugi::xml_node e) { return localName(e.name()) == name; });
}

std::vector<pugi::xml_node> findAllByLocalName(pugi::xml_node root, std::string_view name) {
  std::vector<pugi::xml_node> out;
  walkElements(root, [&](pugi::xml_node e) {
    if (localName(e.name()) == name) out.push_back(e);
    return false;
  });
  return out;
}

std::string textAt(pugi::xml_node from, std::initializer_list<std::string_view> path) {
  pugi::xml_node n = from;
  for (std::string_view step : path) {
    n = childByLocalName(n, step);
    if (!n) return {};
  }
  return trimmed(n.child_value());
}

pugi::xml_node soapBodyContent(const pugi::xml_document& doc) {
  pugi::xml_node envelope = doc.document_element();
  if (localName(envelope.name()) != "Envelope") return {};
  pugi::xml_node body = childByLocalName(envelope, "Body");
  for (pugi::xml_node c = body.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) return c;
  return {};
}

bool isSoapFault(const pugi::xml_document& doc) {
  pugi::xml_node content = soapBodyContent(doc);
  return content && localName(content.name()) == "Fault";
}

std::string trimmed(std::string_view text) {
  const char* ws = " \t\r\n";
  size_t b = text.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  size_t e = text.find_last_not_of(ws);
  return std::string(text.substr(b, e - b + 1));
}

std::string xmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace miravon
