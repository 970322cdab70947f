// SPDX-License-Identifier: GPL-3.0-or-later
// The layout's variable table and its assignment language.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <climits>

#include "foundation/Hash.h"
#include "foundation/RandomMT.h"
#include "foundation/TextTruth.h"
#include "foundation/Utf8.h"
#include "layout/Layout.h"
#include "layout/LayoutAnimation.h"
#include "layout/LocaleManager.h"
#include "render/Particle.h"
#include "online/Internet.h"
#include "online/Leaderboards.h"

namespace KW {

// The command flag comes from the raw name while the hash covers the whole name, '!' included, so
// "!spawn" and "spawn" are different variables; a null name hashes as the empty string.
void Layout_Variable::Set(const char* name, const char* text) {
    command = name && name[0] == '!';
    hash = GenerateHashFromString(name ? name : "");
    value = text;
}

bool Layout::IsTrue(const char* text) { return TextIsTrue(text); }

// ---------------------------------------------------------------------------
// Lookup

Layout_Variable* Layout::ExistsVariable(uint32_t hash) {
    // The last hit is tried first, so repeated lookups of one variable skip the bisection; the
    // bound check keeps an index taken from a larger table from being read, and the hash
    // comparison makes the index only a hint.
    if (last_found >= 0 && uint32_t(last_found) < variables.Count() &&
        variables[uint32_t(last_found)]->hash == hash)
        return variables[uint32_t(last_found)];
    // Bisection works because FindVariable inserts every new record at its ordered place; with
    // hashes 10, 20, 30 and a lookup of 20, the first mid is 1 and hits at once.
    uint32_t lo = 0, hi = variables.Count();
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        uint32_t candidate = variables[mid]->hash;
        if (candidate == hash) {
            last_found = int(mid);
            return variables[mid];
        }
        if (candidate < hash) lo = mid + 1;
        else hi = mid;
    }
    return nullptr;
}

// A variable exists from its first lookup on, so reads never fail. The table
// grows as needed instead of stopping at a fixed size.
Layout_Variable* Layout::FindVariable(uint32_t hash) {
    if (Layout_Variable* found = ExistsVariable(hash)) return found;
    // A linear walk to the first record whose hash is not smaller keeps the table sorted for
    // ExistsVariable; inserting 25 into 10, 20, 30 stops at index 2.
    uint32_t at = 0;
    while (at < variables.Count() && variables[at]->hash < hash) ++at;
    Layout_Variable* fresh = new Layout_Variable;
    fresh->hash = hash;
    if (!variables.Insert(at, fresh)) {
        // Out of memory: hand out a scratch record so the caller still works.
        delete fresh;
        // One scratch record serves every failed insertion and is reset each time, so a pointer to
        // it only holds until the next failure, and nothing written to it reaches the table.
        static Layout_Variable overflow;
        overflow = Layout_Variable();
        overflow.hash = hash;
        return &overflow;
    }
    // Pointing last_found at the new record lets the next lookup of the same hash take the fast
    // path.
    last_found = int(at);
    return fresh;
}

// Reading a name that was never set creates its record through FindVariable and returns that
// record's value.
const TString& Layout::GetVariable(uint32_t hash) { return FindVariable(hash)->value; }

const TString& Layout::GetVariable(const char* varName) {
    return GetVariable(GenerateHashFromString(varName ? varName : ""));
}

bool Layout::IsVariableTrue(const char* varName) { return IsTrue(GetVariable(varName).c_str()); }

// Writing creates the variable when it is absent, just as reading does.
void Layout::SetVariableText(uint32_t hash, const char* text) { FindVariable(hash)->value = text; }

void Layout::SetVariableText(const char* varName, const char* text) {
    SetVariableText(GenerateHashFromString(varName ? varName : ""), text);
}

// ---------------------------------------------------------------------------
// Table operations

void Layout::ClearVariables() {
    // Resetting last_found drops the stale index, and bumping the generation makes every
    // cached_target taken before this call be looked up again, because the records it pointed to
    // are no longer in the table.
    variables.Clear();
    last_found = -1;
    variable_generation += 1;
}

Layout_Variable* Layout::CachedVariable(Layout_Variable*& cache, uint32_t& generation, uint32_t hash) {
    // A cache is refreshed when it is empty or was taken under an older generation; otherwise the
    // stored pointer is returned with no lookup.
    if (!cache || generation != variable_generation) {
        cache = FindVariable(hash);
        generation = variable_generation;
    }
    return cache;
}

uint32_t ConditionVariableHash(const char* name, LayoutComparison comparison) {
    // This relies on the enum order: every comparison numbered from IfInternet (5) up reads no
    // variable, while the four below it read one.
    if (comparison >= LayoutComparison_IfInternet) return kConditionNoVariable;
    if (!name || !name[0]) return 0;
    return GenerateHashFromString(name);
}

void Layout::ResetVariables() {
    for (Layout_Variable* variable : variables) {
        // Records and their order stay, so cached pointers remain valid; only the values go back
        // to their defaults and the command flags are cleared.
        variable->value = variable->default_value;
        variable->command = false;
    }
}

void Layout::MakeCurrentVarValueDefault(const char* varName) {
    // A null name makes every current value its default; otherwise only the named variable's, and
    // that variable is created if absent.
    if (!varName) {
        for (Layout_Variable* variable : variables) variable->default_value = variable->value;
        return;
    }
    Layout_Variable* variable = FindVariable(GenerateHashFromString(varName));
    variable->default_value = variable->value;
}

void Layout::CopyVariablesFrom(const Layout* other) {
    if (!other || other == this) return;
    // Clearing first also bumps the generation, so caches into this layout's old records are
    // dropped.
    ClearVariables();
    for (const Layout_Variable* source : other->variables) {
        Layout_Variable* copy = new Layout_Variable(*source);
        // A copied cache would point into other's table; nulling it forces a fresh lookup in this
        // layout.
        copy->cached_target = nullptr;
        if (!variables.Add(copy)) delete copy;
    }
    last_found = other->last_found;
    time = other->time;
}

const char* Layout::ReturnStringOrVarContent(const char* text) {
    // A leading '$' replaces the text with the named variable's value, creating the variable if
    // absent; other text, and null, come back unchanged.
    if (text && text[0] == '$') return GetVariable(text + 1).c_str();
    return text;
}

TString& Layout::ReturnStringToModify(TString& text) {
    // The reference lets the caller edit the named variable's text in place instead of the given
    // text.
    if (text[0] == '$') return FindVariable(GenerateHashFromString(text.c_str() + 1))->value;
    return text;
}

bool Layout::CompareVariable(uint32_t hash, const TString& text, LayoutComparison comparison) {
    switch (comparison) {
        case LayoutComparison_If:
            return FindVariable(hash)->value.Equals(text);
        case LayoutComparison_IfNot:
            return !FindVariable(hash)->value.Equals(text);
        case LayoutComparison_IfLess:
            // Both sides go through atof, so text that is not a number reads as 0: "abc" is less
            // than "1".
            return float(atof(FindVariable(hash)->value.c_str())) < float(atof(text.c_str()));
        case LayoutComparison_IfGreater:
            return float(atof(FindVariable(hash)->value.c_str())) > float(atof(text.c_str()));
        case LayoutComparison_IfInternet:
            return IsInternetAvailable(nullptr);
        case LayoutComparison_IfNotInternet:
            return !IsInternetAvailable(nullptr);
        case LayoutComparison_IfOnline:
            // Without a leaderboards object the layout counts as offline.
            return leaderboards && leaderboards->IsConnectedToOnlineService();
        case LayoutComparison_IfNotOnline:
            return !leaderboards || !leaderboards->IsConnectedToOnlineService();
    }
    // Reached only for a comparison value with no case, such as 4.
    return false;
}

// ---------------------------------------------------------------------------
// Assignment language

void Layout::SetVariable(uint32_t hash, const TString& expression, bool makeDefault,
                         Layout_Variable* assignment) {
    Layout_Variable* target;
    // Without an assignment record the hash is looked up on every call; a command assignment runs
    // a particle command and writes no variable; any other assignment keeps its target pointer
    // cached in its own record.
    if (!assignment) {
        target = FindVariable(hash);
    } else if (assignment->command) {
        RunParticleCommand(assignment->hash, expression);
        return;
    } else {
        target = CachedVariable(assignment->cached_target, assignment->cached_generation, assignment->hash);
    }
    EvaluateInto(target, expression);
    // The default is taken after evaluation, so it becomes the computed result, not the
    // expression.
    if (makeDefault) target->default_value = target->value;
}

// The operand of an operator: the rest of the expression, or the text of
// the variable it names when it starts with '$'.
const char* Layout::Operand(const char* text) {
    if (text[0] == '$') return GetVariable(text + 1).c_str();
    return text;
}

namespace {

// Writes a float result with "%f"; infinities and NaN (a division by zero)
// leave the variable as it was rather than store "inf" or "nan".
void StoreFloat(TString& value, double result) {
    if (std::isfinite(result)) value.Printf("%f", result);
}

}  // namespace

void Layout::EvaluateInto(Layout_Variable* target, const TString& expression) {
    const char* e = expression.c_str();
    TString& value = target->value;
    // Every arithmetic form reads the current value as a number first; text such as "abc" gives 0,
    // so "+5" on it stores "5.000000".
    double a = atof(value.c_str());

    switch (e[0]) {
        case '!':
            // Logical not of the operand read as an int: "!0" stores "1", "!7" stores "0", "!abc"
            // stores "1".
            value.Printf("%d", atoi(Operand(e + 1)) == 0);
            return;
        case '%':
            // "%%name" stores the localised string "%name"; a single '%' is the integer remainder,
            // so 17 with "%5" stores "2".
            if (e[1] == '%') {
                scratch.Printf("%%%s", e + 2);
                value = LocaleManager::Access().GetByNameC(scratch.c_str());
            } else {
                // A remainder by zero is undefined: leave the value alone.
                int divisor = atoi(Operand(e + 1));
                // Both a zero divisor and the pair INT_MIN and -1, whose quotient does not fit an
                // int, are skipped.
                if (divisor != 0 && !(divisor == -1 && atoi(value.c_str()) == INT_MIN))
                    value.Printf("%d", atoi(value.c_str()) % divisor);
            }
            return;
        // Arithmetic results print with "%f": 2 with "*3" stores "6.000000".
        case '*': StoreFloat(value, a * atof(Operand(e + 1))); return;
        case '+': StoreFloat(value, a + atof(Operand(e + 1))); return;
        case '-': StoreFloat(value, a - atof(Operand(e + 1))); return;
        case '/': StoreFloat(value, a / atof(Operand(e + 1))); return;
        case '.': {
            // The operand goes through scratch first because with "$" it may be the target's own
            // text, which would be read while it changes; "ab" with ".cd" becomes "abcd".
            scratch = Operand(e + 1);
            value.Append(scratch);
            return;
        }
        case ':': {
            // The quotient truncates toward zero: 7 with ":2" stores "3", -7 stores "-3"; the
            // exclusive bounds keep the int conversion defined.
            double q = a / atof(Operand(e + 1));
            // Only quotients an int can hold; a division by zero changes nothing.
            if (std::isfinite(q) && q > double(INT_MIN) - 1.0 && q < double(INT_MAX) + 1.0)
                value.Printf("%d", int(q));
            return;
        }
        case '<': {
            double b = atof(Operand(e + 1));
            // A minimum: 8 with "<5" stores "5.000000", while 3 stays as it was.
            if (!(a <= b)) StoreFloat(value, b);
            return;
        }
        case '>': {
            double b = atof(Operand(e + 1));
            // A maximum: 3 with ">5" stores "5.000000", while 8 stays as it was.
            if (!(a >= b)) StoreFloat(value, b);
            return;
        }
        case '=':
            scratch = Operand(e + 1);
            value = scratch;
            return;
        // The current value is ignored: "~0.25" stores "0.750000".
        case '~': StoreFloat(value, 1.0 - atof(Operand(e + 1))); return;
        case '$':
            scratch = GetVariable(e + 1);
            value = scratch;
            return;
        case '?':
            break;
        // Any other first character makes the whole expression, that character included, the
        // literal new value.
        default:
            value = expression;
            return;
    }

    // The '?' forms.
    switch (e[1]) {
        // "?+" stores the absolute value of the current value.
        case '+': StoreFloat(value, fabs(a)); return;
        case '=': {
            // Indirection: when x holds "score" and score holds "12", "?=$x" stores "12", as does
            // "?=score".
            scratch = Operand(e + 2);
            TString named = GetVariable(scratch.c_str());
            value = named;
            return;
        }
        case '_': {
            // The value moves towards the operand by 7 × frame_delta, at most all the way: from 0
            // towards 10 with frame_delta 0.05, k is 0.35 and 3.5 is stored. "?__" first reads the
            // current value as a whole number, so "3.9" starts from 3.
            const char* operand = e[2] == '_' ? e + 3 : e + 2;
            if (e[2] == '_') a = double(strtoll(value.c_str(), nullptr, 10));
            double k = 7.0 * frame_delta;
            if (k > 1.0) k = 1.0;
            double b = atof(Operand(operand));
            StoreFloat(value, a + (b - a) * k);
            return;
        }
        // "?a" stores the frame delta and "?c" clamps the current value into 0..1.
        case 'a': StoreFloat(value, frame_delta); return;
        case 'c': StoreFloat(value, a < 0 ? 0 : a > 1 ? 1 : a); return;
        case 'g':
            // Length in characters: "Zoë" is three long.
            if (e[2] == 'l') value.Printf("%u", Utf8Count(Operand(e + 3)));
            return;
        case 'i':
            // llround rounds halves away from zero, 2.5 giving "3" and -2.5 giving "-3";
            // magnitudes beyond what long long holds are left alone.
            if (std::isfinite(a) && fabs(a) < 9.2e18) value.Printf("%lld", llround(a));
            return;
        case 'l': {
            int keep = atoi(Operand(e + 2));
            // "?l" keeps the first N characters; a negative N keeps none.
            Utf8Truncate(value, keep < 0 ? 0u : unsigned(keep));
            return;
        }
        case 'r': {
            // A range of 0 is no range; a negative one counts by its size.
            int range = atoi(Operand(e + 2));
            // The magnitude is taken in unsigned arithmetic so INT_MIN yields 2147483648 without
            // overflow; "?r6" and "?r-6" both store 0 to 5.
            uint32_t size = range < 0 ? 0u - uint32_t(range) : uint32_t(range);
            if (size != 0) value.Printf("%u", uint32_t(BuiltInRandomGenerator.Rand()) % size);
            return;
        }
        case 's': {
            // "?sx" clamps into view_rect[0]..view_rect[2] and "?sy" into
            // view_rect[1]..view_rect[3]; any other letter does nothing.
            int lo = e[2] == 'x' ? 0 : e[2] == 'y' ? 1 : -1;
            if (lo < 0) return;
            double low = view_rect[lo], high = view_rect[lo + 2];
            StoreFloat(value, a < low ? low : a > high ? high : a);
            return;
        }
        // "?t" stores the current interpolation factor.
        case 't': StoreFloat(value, interpolation_factor); return;
        case 'x':
        case 'y': {
            // Touch terms need the item being updated.
            const Layout_AnimationItem* item = updating_item;
            if (!item) return;
            int axis = e[1] == 'x' ? 0 : 1;
            float touch = item->last_touch[axis];
            // The third character chooses the term: the raw touch, the touch relative to the
            // item's final position ('l'), the touch plus the grab offset ('r') or the touch delta
            // ('d').
            switch (e[2]) {
                case 0: StoreFloat(value, touch); return;
                case 'l': StoreFloat(value, touch - item->current_values.final_position[axis]); return;
                case 'r': StoreFloat(value, touch + item->grab_offset[axis]); return;
                case 'd': StoreFloat(value, item->touch_delta[axis]); return;
                default: return;
            }
        }
        default:
            // Other '?' forms leave the value unchanged.
            return;
    }
}

// ---------------------------------------------------------------------------
// Particle commands

namespace {

struct ParticleCommand {
    const char* name;  // keys and events name it with the '!', scripts without
    void (*apply)(ParticleEffect_Combi* effect);
};

const ParticleCommand kParticleCommands[] = {
    {"!spawn", [](ParticleEffect_Combi* e) { e->Play(); }},
    {"!enable", [](ParticleEffect_Combi* e) { e->ActivateSpawn(true); }},
    {"!disable", [](ParticleEffect_Combi* e) { e->ActivateSpawn(false); }},
    {"!reset", [](ParticleEffect_Combi* e) { e->Restart(false); }},
};

}  // namespace

bool LayoutParticleCommand(uint32_t commandHash, ParticleEffect_Combi* effect) {
    for (const ParticleCommand& command : kParticleCommands) {
        // Each entry matches the hash of its name with and without the '!'.
        if (commandHash != GenerateHashFromString(command.name) &&
            commandHash != GenerateHashFromString(command.name + 1))
            continue;
        // A known command with no effect fails like an unknown one, applying nothing.
        if (!effect) return false;
        command.apply(effect);
        return true;
    }
    return false;
}

// The key's variable name is the command, its expression the item.
void Layout::RunParticleCommand(uint32_t commandHash, const TString& expression) {
    // The expression may name the item through a "$" variable; the command's success is not
    // reported.
    LayoutParticleCommand(commandHash, FindParticleEffect(ReturnStringOrVarContent(expression.c_str())));
}

bool Layout::TriggerCommandVariable(const char* command, const char* target) {
    if (!command || !target) return false;
    return LayoutParticleCommand(GenerateHashFromString(command),
                                       FindParticleEffect(ReturnStringOrVarContent(target)));
}

}  // namespace KW
