// Source forms Direct3D 10's compiler accepts and glslang's HLSL front end
// does not, rewritten before the source is parsed. Every rewrite keeps the
// line structure (blanked text becomes spaces, newlines and preprocessor
// lines stay), so that errors still name the author's lines:
//  - "unsigned int" becomes "uint";
//  - "uniform" on a parameter of a function other than the entry point is
//    dropped (it means nothing there);
//  - functions the entry point does not reach are blanked: Direct3D 10 checks
//    only what the entry point reaches, so one file may hold several stages'
//    functions, or helpers naming what only another stage defines;
//  - "ms.sample[s][xy]" of a multisampled texture becomes "ms.Load(xy, s)";
//  - effect-framework state blocks ("SamplerState s { Filter = ...; }",
//    "sampler2D s = sampler_state { ... }"), which a compile outside the
//    effect framework ignores, are blanked;
//  - constructors and casts of one-wide matrices ("float2x1(a, b)",
//    "(float1x4)v"), which glslang cannot parse, become calls of a helper
//    taking the vector of the same values; the helpers come first, followed
//    by "#line 1".
#include "hlsl_compile.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

namespace VeShaderInternal {

namespace {

struct Token {
    enum Kind { IDENT, NUMBER, PUNCT, STRING } kind;
    size_t begin, end;
};

bool IdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

class Rewriter {
public:
    Rewriter(const std::string& text, const std::string& entry) : m_text(text), m_entry(entry) {}

    std::string Run() {
        Tokenize();
        RewriteUnsignedInt();
        FindTopLevel();
        RewriteSamplerStates();
        RewriteMultisampleReads();
        RewriteOneWideConstructors();
        DropUniformParameters();
        SplitGeometryClipInputs();
        BlankUnreachedFunctions();
        return Apply();
    }

private:
    // ---- tokens ----

    void Tokenize() {
        const std::string& s = m_text;
        m_directive.assign(s.size(), false);
        bool lineStart = true;
        for (size_t i = 0; i < s.size();) {
            const char c = s[i];
            if (c == '\n') { lineStart = true; ++i; continue; }
            if (std::isspace(static_cast<unsigned char>(c))) { ++i; continue; }
            if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
                while (i < s.size() && s[i] != '\n') ++i;
                continue;
            }
            if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
                const size_t close = s.find("*/", i + 2);
                i = close == std::string::npos ? s.size() : close + 2;
                continue;
            }
            if (c == '#' && lineStart) {
                // A directive line, with its continuations; identifiers a macro
                // body names may be reached through the macro.
                const size_t start = i;
                while (i < s.size() && !(s[i] == '\n' && s[i - 1] != '\\' && !(s[i - 1] == '\r' && i >= 2 && s[i - 2] == '\\'))) ++i;
                for (size_t k = start; k < i; ++k) m_directive[k] = true;
                const std::string line = s.substr(start, i - start);
                size_t d = 1;
                while (d < line.size() && std::isspace(static_cast<unsigned char>(line[d]))) ++d;
                if (line.compare(d, 6, "define") == 0) {
                    for (size_t k = d + 6; k < line.size();) {
                        if (IdentStart(line[k])) {
                            size_t e = k;
                            while (e < line.size() && IdentChar(line[e])) ++e;
                            m_macroNames.insert(line.substr(k, e - k));
                            k = e;
                        } else {
                            ++k;
                        }
                    }
                }
                continue;
            }
            lineStart = false;
            const size_t start = i;
            if (IdentStart(c)) {
                while (i < s.size() && IdentChar(s[i])) ++i;
                m_tokens.push_back({Token::IDENT, start, i});
            } else if (std::isdigit(static_cast<unsigned char>(c)) || (c == '.' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
                while (i < s.size() && (IdentChar(s[i]) || s[i] == '.' ||
                                        ((s[i] == '+' || s[i] == '-') && (s[i - 1] == 'e' || s[i - 1] == 'E'))))
                    ++i;
                m_tokens.push_back({Token::NUMBER, start, i});
            } else if (c == '"') {
                ++i;
                while (i < s.size() && s[i] != '"' && s[i] != '\n') i += s[i] == '\\' ? 2 : 1;
                i = std::min(i + 1, s.size());
                m_tokens.push_back({Token::STRING, start, i});
            } else {
                ++i;
                m_tokens.push_back({Token::PUNCT, start, i});
            }
        }
    }

    std::string Text(size_t t) const { return m_text.substr(m_tokens[t].begin, m_tokens[t].end - m_tokens[t].begin); }
    bool Is(size_t t, const char* text) const {
        if (t >= m_tokens.size()) return false;
        const Token& k = m_tokens[t];
        return m_text.compare(k.begin, k.end - k.begin, text) == 0 && std::char_traits<char>::length(text) == k.end - k.begin;
    }
    bool IsIdent(size_t t) const { return t < m_tokens.size() && m_tokens[t].kind == Token::IDENT; }
    // The token closing the bracket opened at t, or the token count.
    size_t Match(size_t t) const {
        const std::string open = Text(t);
        const char* close = open == "(" ? ")" : open == "[" ? "]" : open == "{" ? "}" : ">";
        int depth = 0;
        for (size_t k = t; k < m_tokens.size(); ++k) {
            if (Is(k, open.c_str())) ++depth;
            else if (Is(k, close) && --depth == 0) return k;
        }
        return m_tokens.size();
    }

    // ---- edits ----

    struct Edit {
        size_t begin, end;
        std::string replacement;
        bool blank;
    };
    void Replace(size_t begin, size_t end, const std::string& text) { m_edits.push_back({begin, end, text, false}); }
    void Blank(size_t begin, size_t end) { m_edits.push_back({begin, end, std::string(), true}); }

    std::string Apply() {
        // At one place an insertion comes before a replacement, then the
        // longer replacement before those inside it.
        std::stable_sort(m_edits.begin(), m_edits.end(), [](const Edit& a, const Edit& b) {
            if (a.begin != b.begin) return a.begin < b.begin;
            if ((a.end == a.begin) != (b.end == b.begin)) return a.end == a.begin;
            return a.end > b.end;
        });
        std::string out;
        out.reserve(m_text.size());
        size_t at = 0;
        for (const Edit& e : m_edits) {
            if (e.begin < at) continue;   // inside an edit already made
            out.append(m_text, at, e.begin - at);
            if (e.blank) {
                for (size_t i = e.begin; i < e.end; ++i)
                    out += m_directive[i] || m_text[i] == '\n' || m_text[i] == '\r' ? m_text[i] : ' ';
            } else {
                out += e.replacement;
                // Shorter replacements are padded; newlines of the replaced text stay.
                const size_t lines = size_t(std::count(m_text.begin() + long(e.begin), m_text.begin() + long(e.end), '\n'));
                const size_t have = size_t(std::count(e.replacement.begin(), e.replacement.end(), '\n'));
                if (e.replacement.size() < e.end - e.begin && have == lines)
                    out.append(e.end - e.begin - e.replacement.size(), ' ');
                for (size_t k = have; k < lines; ++k) out += '\n';
            }
            at = e.end;
        }
        out.append(m_text, at, std::string::npos);
        return out;
    }

    // ---- the rewrites ----

    void RewriteUnsignedInt() {
        for (size_t t = 0; t + 1 < m_tokens.size(); ++t)
            if (Is(t, "unsigned") && Is(t + 1, "int")) Replace(m_tokens[t].begin, m_tokens[t + 1].end, "uint");
    }

    struct Function {
        std::string name;
        size_t start;          // first token of the definition
        size_t open, close;    // parameter list
        size_t body, bodyEnd;  // braces
    };

    // Function definitions and other declarations at file level.
    void FindTopLevel() {
        size_t start = 0;
        for (size_t t = 0; t < m_tokens.size(); ++t) {
            if (Is(t, ";")) { start = t + 1; continue; }
            if (Is(t, "{")) {
                const size_t close = Match(t);
                m_blocks.push_back({start, t, close});
                t = close;
                start = t + 1;
                continue;
            }
            // "type name (": a return type before the name, so that
            // "cbuffer b : register(b0) {" is not taken for a function.
            if (Is(t, "(") && t >= start + 2 && IsIdent(t - 1) && (IsIdent(t - 2) || Is(t - 2, ">"))) {
                const size_t close = Match(t);
                size_t k = close + 1;
                // An optional semantic before the body.
                if (Is(k, ":") && IsIdent(k + 1)) k += 2;
                if (Is(k, "{")) {
                    const size_t end = Match(k);
                    m_functions.push_back({Text(t - 1), start, t, close, k, end});
                    t = end;
                    start = t + 1;
                    continue;
                }
                t = close;
            }
        }
    }

    void RewriteSamplerStates() {
        static const std::set<std::string> samplers = {"SamplerState", "SamplerComparisonState", "sampler",
                                                       "sampler1D", "sampler2D", "sampler3D", "samplerCUBE",
                                                       "sampler_state"};
        for (const Block& b : m_blocks) {
            // "Type name {" or "Type name[n] {", or "... = sampler_state {".
            if (b.open == 0) continue;
            if (Is(b.open - 1, "sampler_state") && b.open >= 2 && Is(b.open - 2, "=")) {
                Blank(m_tokens[b.open - 2].begin, m_tokens[std::min(b.close, m_tokens.size() - 1)].end);
                continue;
            }
            size_t k = b.open - 1;
            if (Is(k, "]")) {
                while (k > b.start && !Is(k, "[")) --k;
                if (k == b.start) continue;
                --k;
            }
            if (k < b.start + 1 || !IsIdent(k) || !samplers.count(Text(k - 1))) continue;
            Blank(m_tokens[b.open].begin, m_tokens[std::min(b.close, m_tokens.size() - 1)].end);
        }
    }

    // The last token of the unary expression starting at token k (prefix
    // operators, casts, a name, literal or parenthesised expression, then
    // calls, indices and member selections), or the token count.
    size_t OperandEnd(size_t k, int depth = 0) const {
        const size_t none = m_tokens.size();
        if (k >= none || depth > 64) return none;
        if (Is(k, "-") || Is(k, "+") || Is(k, "!") || Is(k, "~")) return OperandEnd(k + 1, depth + 1);
        size_t end;
        if (Is(k, "(")) {
            end = Match(k);
            if (end >= none) return none;
            // "(type)x": a cast of what follows.
            if (end == k + 2 && IsIdent(k + 1) && (IsIdent(end + 1) || Is(end + 1, "(") ||
                                                   (end + 1 < none && m_tokens[end + 1].kind == Token::NUMBER)))
                return OperandEnd(end + 1, depth + 1);
        } else if (IsIdent(k) || m_tokens[k].kind == Token::NUMBER) {
            end = k;
        } else {
            return none;
        }
        for (;;) {
            if (Is(end + 1, "(") || Is(end + 1, "[")) {
                end = Match(end + 1);
                if (end >= none) return none;
            } else if (Is(end + 1, ".") && IsIdent(end + 2)) {
                end += 2;
            } else {
                return end;
            }
        }
    }

    // "float2x1(a, b)" -> "VeOneWide_float2x1(float2(a, b))", and the cast
    // "(float1x4)v" -> "VeOneWide_float1x4(float4(v))", the helper filling
    // the matrix element by element from the vector.
    void RewriteOneWideConstructors() {
        static const char* const kScalars[] = {"float", "half", "double", "int", "uint", "bool"};
        std::set<std::string> made;
        std::string helpers;
        for (size_t t = 0; t + 1 < m_tokens.size(); ++t) {
            const bool cast = Is(t, "(") && IsIdent(t + 1) && Is(t + 2, ")");
            const size_t typeToken = cast ? t + 1 : t;
            if (!cast && (!IsIdent(t) || !Is(t + 1, "("))) continue;
            const std::string name = Text(typeToken);
            std::string scalar;
            for (const char* s : kScalars)
                if (name.size() == std::char_traits<char>::length(s) + 3 && name.compare(0, name.size() - 3, s) == 0)
                    scalar = s;
            const size_t n = name.size();
            if (scalar.empty() || name[n - 2] != 'x' || name[n - 3] < '1' || name[n - 3] > '4' || name[n - 1] < '1' ||
                name[n - 1] > '4' || (name[n - 3] != '1' && name[n - 1] != '1'))
                continue;
            const size_t last = cast ? OperandEnd(t + 3) : Match(t + 1);
            if (last >= m_tokens.size()) continue;
            const int rows = name[n - 3] - '0', columns = name[n - 1] - '0';
            const std::string vector = scalar + std::to_string(rows * columns);
            const std::string helper = "VeOneWide_" + name;
            if (made.insert(name).second) {
                helpers += name + " " + helper + "(" + vector + " v) { " + name + " m; ";
                if (rows == 1) helpers += "m[0] = v; ";
                else
                    for (int r = 0; r < rows; ++r) helpers += "m[" + std::to_string(r) + "] = v[" + std::to_string(r) + "]; ";
                helpers += "return m; }\n";
            }
            if (cast) {
                Replace(m_tokens[t].begin, m_tokens[t + 2].end, helper + "(" + vector + "(");
                Replace(m_tokens[last].end, m_tokens[last].end, "))");
                t += 2;
            } else {
                Replace(m_tokens[t].begin, m_tokens[t].end, helper + "(" + vector);
                Replace(m_tokens[last].end, m_tokens[last].end, ")");
            }
        }
        if (!helpers.empty()) Replace(0, 0, helpers + "#line 1\n");
    }

    void RewriteMultisampleReads() {
        std::set<std::string> multisampled;
        for (size_t t = 0; t + 1 < m_tokens.size(); ++t) {
            if (!Is(t, "Texture2DMS") && !Is(t, "Texture2DMSArray")) continue;
            size_t k = t + 1;
            if (Is(k, "<")) k = Match(k) + 1;
            if (IsIdent(k)) multisampled.insert(Text(k));
        }
        if (multisampled.empty()) return;
        for (size_t t = 0; t + 4 < m_tokens.size(); ++t) {
            if (!IsIdent(t) || !multisampled.count(Text(t)) || !Is(t + 1, ".") || !Is(t + 2, "sample") || !Is(t + 3, "["))
                continue;
            const size_t firstClose = Match(t + 3);
            if (!Is(firstClose + 1, "[")) continue;
            const size_t secondClose = Match(firstClose + 1);
            if (secondClose >= m_tokens.size()) continue;
            const std::string sample = m_text.substr(m_tokens[t + 3].end, m_tokens[firstClose].begin - m_tokens[t + 3].end);
            const std::string where = m_text.substr(m_tokens[firstClose + 1].end,
                                                    m_tokens[secondClose].begin - m_tokens[firstClose + 1].end);
            Replace(m_tokens[t + 1].begin, m_tokens[secondClose].end, ".Load(" + where + ", " + sample + ")");
            t = secondClose;
        }
    }

    void DropUniformParameters() {
        for (const Function& f : m_functions) {
            if (f.name == m_entry) continue;
            for (size_t t = f.open; t < f.close; ++t)
                if (Is(t, "uniform")) Blank(m_tokens[t].begin, m_tokens[t].end);
        }
    }

    // A structure at file level: its name and its members' token ranges
    // (type, name, array, semantic).
    struct Member {
        size_t begin, end;     // the declaration, without its ';'
        size_t name;           // the name token
        std::string semantic;  // upper-cased, empty without one
        bool arrayed;
    };
    bool StructMembers(const std::string& name, std::vector<Member>& members) const {
        for (const Block& b : m_blocks) {
            if (b.open != b.start + 2 || !Is(b.start, "struct") || !Is(b.start + 1, name.c_str())) continue;
            size_t begin = b.open + 1;
            for (size_t t = begin; t < b.close; ++t) {
                if (Is(t, "{") || Is(t, "(") || Is(t, "[")) { t = Match(t); continue; }
                if (!Is(t, ";")) continue;
                Member m = {begin, t, 0, std::string(), false};
                size_t k = t;
                if (k >= begin + 2 && Is(k - 2, ":") && IsIdent(k - 1)) {
                    m.semantic = Text(k - 1);
                    for (char& c : m.semantic) c = char(std::toupper(static_cast<unsigned char>(c)));
                    k -= 2;
                }
                if (k > begin && Is(k - 1, "]")) {
                    m.arrayed = true;
                    while (k > begin && !Is(k - 1, "[")) --k;
                    if (k > begin) --k;
                }
                if (k <= begin || !IsIdent(k - 1)) return false;
                m.name = k - 1;
                members.push_back(m);
                begin = t + 1;
            }
            return true;
        }
        return false;
    }
    static bool IsClipOrCull(const std::string& semantic) {
        return semantic.compare(0, 15, "SV_CLIPDISTANCE") == 0 || semantic.compare(0, 15, "SV_CULLDISTANCE") == 0;
    }

    // glslang's front end crashes on a geometry shader whose input structure
    // and output structure both carry clip or cull distances, and not when the
    // input's distances arrive as parameters of their own. The entry point
    // then takes the structure without them and the distances apart, and
    // rebuilds the author's array first thing in its body (all on the lines
    // the declaration already takes).
    void SplitGeometryClipInputs() {
        const Function* entry = nullptr;
        for (const Function& f : m_functions)
            if (f.name == m_entry) entry = &f;
        if (!entry) return;
        // The output stream's structure must carry distances too.
        bool outputHasClip = false;
        for (size_t t = entry->open; t + 3 < entry->close; ++t) {
            if (!(Is(t, "PointStream") || Is(t, "LineStream") || Is(t, "TriangleStream")) || !Is(t + 1, "<")) continue;
            std::vector<Member> out;
            if (StructMembers(Text(t + 2), out))
                for (const Member& m : out) outputHasClip = outputHasClip || IsClipOrCull(m.semantic);
        }
        if (!outputHasClip) return;
        static const std::set<std::string> primitives = {"point", "line", "triangle", "lineadj", "triangleadj"};
        for (size_t t = entry->open + 1; t + 5 < entry->close; ++t) {
            // "primitive Type name [ N ]"
            if (!primitives.count(Text(t)) || !IsIdent(t + 1) || !IsIdent(t + 2) || !Is(t + 3, "[")) continue;
            const size_t close = Match(t + 3);
            if (close >= entry->close || !(Is(close + 1, ",") || Is(close + 1, ")"))) continue;
            std::vector<Member> members;
            if (!StructMembers(Text(t + 1), members)) continue;
            bool clip = false, arrayedClip = false;
            for (const Member& m : members) {
                clip = clip || IsClipOrCull(m.semantic);
                arrayedClip = arrayedClip || (IsClipOrCull(m.semantic) && m.arrayed);
            }
            if (!clip || arrayedClip) continue;
            const std::string type = Text(t + 1), name = Text(t + 2);
            const std::string count = m_text.substr(m_tokens[t + 3].end, m_tokens[close].begin - m_tokens[t + 3].end);
            const std::string rest = "__ve_" + type + "_rest", raw = name + "__ve";
            auto flat = [](std::string text) {
                for (char& c : text)
                    if (c == '\n' || c == '\r') c = ' ';
                return text;
            };
            std::string declaration = "struct " + rest + " {";
            std::string params = Text(t) + " " + rest + " " + raw + "[" + count + "]";
            std::string copy = " " + type + " " + name + "[" + count + "]; for (int __ve_i = 0; __ve_i < " + count +
                               "; ++__ve_i) {";
            for (const Member& m : members) {
                const std::string member = Text(m.name);
                if (IsClipOrCull(m.semantic)) {
                    const std::string memberType = m_text.substr(m_tokens[m.begin].begin, m_tokens[m.name].begin - m_tokens[m.begin].begin);
                    params += ", " + flat(memberType) + raw + "_" + member + "[" + count + "] : " + Text(m.end - 1);
                    copy += " " + name + "[__ve_i]." + member + " = " + raw + "_" + member + "[__ve_i];";
                } else {
                    declaration += " " + flat(m_text.substr(m_tokens[m.begin].begin, m_tokens[m.end].begin - m_tokens[m.begin].begin)) + ";";
                    copy += " " + name + "[__ve_i]." + member + " = " + raw + "[__ve_i]." + member + ";";
                }
            }
            declaration += " }; ";
            copy += " }";
            Replace(m_tokens[entry->start].begin, m_tokens[entry->start].begin, declaration);
            Replace(m_tokens[t].begin, m_tokens[close].end, params);
            Replace(m_tokens[entry->body].end, m_tokens[entry->body].end, copy);
            return;
        }
    }

    void BlankUnreachedFunctions() {
        std::map<std::string, std::vector<const Function*>> byName;
        for (const Function& f : m_functions) byName[f.name].push_back(&f);
        if (!byName.count(m_entry)) return;   // the compiler will say the entry point is missing
        // Roots: the entry point, what macros name, and what file-level
        // declarations outside functions and techniques name.
        std::set<std::string> reached;
        std::vector<std::string> work = {m_entry};
        for (const std::string& n : m_macroNames) work.push_back(n);
        std::vector<bool> inFunction(m_tokens.size(), false);
        for (const Function& f : m_functions)
            for (size_t t = f.start; t <= f.bodyEnd && t < m_tokens.size(); ++t) inFunction[t] = true;
        for (const Block& b : m_blocks) {
            bool technique = false;
            for (size_t t = b.start; t < b.open; ++t) technique = technique || Is(t, "technique") || Is(t, "technique10") || Is(t, "technique11");
            if (technique)
                for (size_t t = b.start; t <= b.close && t < m_tokens.size(); ++t) inFunction[t] = true;
        }
        for (size_t t = 0; t < m_tokens.size(); ++t)
            if (!inFunction[t] && IsIdent(t) && byName.count(Text(t))) work.push_back(Text(t));
        while (!work.empty()) {
            const std::string name = work.back();
            work.pop_back();
            if (!reached.insert(name).second) continue;
            auto it = byName.find(name);
            if (it == byName.end()) continue;
            for (const Function* f : it->second)
                for (size_t t = f->start; t <= f->bodyEnd && t < m_tokens.size(); ++t)
                    if (IsIdent(t) && byName.count(Text(t)) && !reached.count(Text(t))) work.push_back(Text(t));
        }
        for (const Function& f : m_functions) {
            if (reached.count(f.name) || f.bodyEnd >= m_tokens.size()) continue;
            Blank(m_tokens[f.start].begin, m_tokens[f.bodyEnd].end);
        }
    }

    struct Block {
        size_t start, open, close;   // first token of the declaration, its braces
    };

    const std::string& m_text;
    const std::string m_entry;
    std::vector<Token> m_tokens;
    std::vector<bool> m_directive;
    std::set<std::string> m_macroNames;
    std::vector<Function> m_functions;
    std::vector<Block> m_blocks;
    std::vector<Edit> m_edits;
};

}  // namespace

std::string RewriteHlsl(const std::string& source, const std::string& entry) {
    return Rewriter(source, entry).Run();
}

}  // namespace VeShaderInternal
