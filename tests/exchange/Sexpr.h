/*
 * Parses text into a tree of Sexpr nodes by recursive descent: Read takes one node at m_pos, calls
 * itself for the items of a list, and leaves m_pos just past what it took. ReadDocument starts it
 * and then allows nothing but white space up to the end. Malformed text ends in
 * std::runtime_error, so a caller never gets a partial tree.
 */
#pragma once

// A small reader for KiCad's S-expressions, written apart from the writer so that the test
// reads the file as another program would: lists, bare atoms, and quoted strings with
// backslash escapes.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A list fills items and leaves atom empty; an atom does the reverse. quoted tells "" from no text
// and "12" from a bare 12.
struct Sexpr {
    bool isList = false;
    bool quoted = false;
    std::string atom;
    std::vector<Sexpr> items;

    // The head atom of a list: "symbol" for (symbol ...).
    std::string Head() const { return isList && !items.empty() && !items[0].isList ? items[0].atom : ""; }
    // Child lists with that head.
    std::vector<const Sexpr*> All(std::string_view head) const
    {
        // The pointers lead into items, so they hold only while this node lives and its items stay
        // unchanged.
        std::vector<const Sexpr*> found;
        for (const Sexpr& item : items)
            if (item.Head() == head)
                found.push_back(&item);
        return found;
    }
    // The first match in file order, or null when there is none, so test the result before using
    // it.
    const Sexpr* First(std::string_view head) const
    {
        const auto found = All(head);
        return found.empty() ? nullptr : found.front();
    }
};

class SexprReader {
public:
    // Only a view is kept: the text must outlive the reader.
    explicit SexprReader(std::string_view text) : m_text(text) {}

    Sexpr ReadDocument()
    {
        Sexpr top = Read();
        SkipSpace();
        if (m_pos != m_text.size())
            throw std::runtime_error("text after the top-level list");
        return top;
    }

private:
    void SkipSpace()
    {
        while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\n' || m_text[m_pos] == '\t' ||
                                         m_text[m_pos] == '\r'))
            ++m_pos;
    }

    Sexpr Read()
    {
        SkipSpace();
        if (m_pos >= m_text.size())
            throw std::runtime_error("unexpected end");
        Sexpr node;
        const char c = m_text[m_pos];
        if (c == '(') {
            ++m_pos;
            node.isList = true;
            for (;;) {
                SkipSpace();
                if (m_pos >= m_text.size())
                    throw std::runtime_error("unclosed list");
                if (m_text[m_pos] == ')') {
                    ++m_pos;
                    return node;
                }
                // One level of call stack for each level of nesting.
                node.items.push_back(Read());
            }
        }
        if (c == ')')
            throw std::runtime_error("unexpected )");
        if (c == '"') {
            ++m_pos;
            node.quoted = true;
            for (;;) {
                if (m_pos >= m_text.size())
                    throw std::runtime_error("unclosed string");
                const char d = m_text[m_pos++];
                if (d == '"')
                    return node;
                // A line end inside a string has to come as \n or \r escapes.
                if (d == '\n' || d == '\r')
                    throw std::runtime_error("raw line end in a string");
                if (d != '\\') {
                    node.atom += d;
                    continue;
                }
                if (m_pos >= m_text.size())
                    throw std::runtime_error("escape at end");
                const char e = m_text[m_pos++];
                switch (e) {
                case 'n': node.atom += '\n'; break;
                case 'r': node.atom += '\r'; break;
                case 't': node.atom += '\t'; break;
                case '"': node.atom += '"'; break;
                case '\\': node.atom += '\\'; break;
                default: throw std::runtime_error(std::string("unknown escape \\") + e);
                }
            }
        }
        // The delimiter is not consumed, so a(b) inside a list gives the atom a and then the list
        // (b). A backslash has no special meaning here.
        while (m_pos < m_text.size() && m_text[m_pos] != '(' && m_text[m_pos] != ')' && m_text[m_pos] != '"' &&
               m_text[m_pos] != ' ' && m_text[m_pos] != '\n' && m_text[m_pos] != '\t' && m_text[m_pos] != '\r')
            node.atom += m_text[m_pos++];
        return node;
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
};
