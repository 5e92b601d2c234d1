/*
 * Keeps the children of data nodes in SQLite tables sorted by value, priority or a nested child,
 * so that a range of them can be read, or the entries before one counted, without visiting all the
 * children. Value and key are encoded into one byte string whose plain byte order is the wanted
 * order. An id stands for one namespace, parent and order; under it lie the sorted entries, a
 * key-to-value lookup and levels of counted pages, and these three must change together. Sync
 * builds indexes when the rules differ from the stored text, and Update then follows single
 * writes, through Refresh for one child or Rebuild for whole subtrees. Both read the nodes table,
 * so the data must be written there first.
 */
#include "server/core/child_index.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <climits>
#include <set>
#include <unordered_map>

namespace server {
namespace {

// Half a page: pages and counted rows hold at most 2F children before they split.
constexpr std::int64_t kHalf = 64;

// The tag is the first byte of an encoded value, so its number sets the order between types: null,
// false, true, numbers, strings, then objects. Stored entries contain these bytes, so renumbering
// them would misplace and misread existing indexes.
constexpr char kNull = 0x01, kFalse = 0x02, kTrue = 0x03, kNumber = 0x04, kString = 0x05,
               kObject = 0x06;
// Integer-like keys sort before all other keys when the values are equal. EntryKey uses the same
// byte to tell how the key after it is laid out.
constexpr char kIntegerKey = 0x01, kTextKey = 0x02;
// Above every encoding: value tags and key tags are all smaller.
const std::string kAbove = "\xFF";

// Most significant byte first, so that comparing the bytes from the left compares the numbers.
void AppendBigEndian(std::string& out, std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Same test as the key order's: ^-?[0-9]{1,10}$ within a signed 32-bit integer.
bool IntegerLike(std::string_view key, std::int64_t* value) {
    // An empty key counts as zero digits and is refused by the next test, before key[0] is read
    // again. The minus sign is not a digit: "-12" has two.
    std::size_t digits = key.size() - (key.empty() || key[0] != '-' ? 0 : 1);
    if (digits < 1 || digits > 10) return false;
    if (key[0] == '+' || (key[0] == '-' && key.size() == 1)) return false;
    std::int64_t v = 0;
    // The whole text must be consumed, so "12a" stays a text key although it starts with a number.
    // Leading zeros pass: "07" is 7.
    auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), v);
    if (ec != std::errc() || end != key.data() + key.size()) return false;
    // Ten digits can still exceed 32 bits: 9999999999 is a text key, 2147483647 an integer key.
    if (v < INT32_MIN || v > INT32_MAX) return false;
    *value = v;
    return true;
}

// Writes 17 bytes: the tag, the double made comparable as unsigned bytes, and the remainder the
// double lost. ValueEnd relies on this fixed length.
void AppendNumber(std::string& out, const Json& v) {
    double d = v.get<double>();
    if (d == 0) d = 0;  // -0 and 0 are one number
    std::uint64_t bits = std::bit_cast<std::uint64_t>(d);
    // As raw bits, negative doubles compare above positive ones and in reverse. Inverting the
    // negatives and setting the sign bit of the others cures both: -2 becomes 3FFFFFFFFFFFFFFF, -1
    // becomes 400FFFFFFFFFFFFF and 1 becomes BFF0000000000000.
    bits = (bits & 0x8000000000000000ull) ? ~bits : bits ^ 0x8000000000000000ull;
    out.push_back(kNumber);
    AppendBigEndian(out, bits, 8);
    // Integers past 2^53 that one double stands for are told apart by what the double misses,
    // as the comparison of two integers does.
    __int128 rest = 0;
    // 9007199254740993 rounds to the double 9007199254740992 and leaves a rest of 1. The
    // subtraction needs 128 bits because the largest unsigned values round up to 2^64, which fits
    // no 64-bit integer. The rest itself is small and may be negative, hence the flipped sign bit
    // when it is written.
    if (v.is_number_unsigned())
        rest = static_cast<__int128>(v.get<std::uint64_t>()) - static_cast<__int128>(d);
    else if (v.is_number_integer())
        rest = static_cast<__int128>(v.get<std::int64_t>()) - static_cast<__int128>(d);
    AppendBigEndian(
        out, static_cast<std::uint64_t>(static_cast<std::int64_t>(rest)) ^ 0x8000000000000000ull,
        8);
}

// A string ends with 00 01, and a zero byte inside it is written as 00 FF, so the end can be found
// and a prefix sorts first. "a" gives 61 00 01 after the tag, "a" with a zero byte gives 61 00 FF
// 00 01, and "ab" gives 61 62 00 01, which is their right order.
void AppendString(std::string& out, std::string_view s) {
    out.push_back(kString);
    for (char c : s) {
        out.push_back(c);
        if (c == 0) out.push_back('\xFF');
    }
    out.push_back(0);
    out.push_back(0x01);
}

// Where the value part of a sort key ends, or npos.
std::size_t ValueEnd(std::string_view s) {
    if (s.empty()) return std::string_view::npos;
    switch (s[0]) {
        case kNull:
        case kFalse:
        case kTrue:
        case kObject:
            return 1;
        case kNumber:
            return s.size() >= 17 ? 17 : std::string_view::npos;
        case kString:
            // A zero byte is either the terminator or the start of an escape; another byte after
            // it means the entry is malformed. The extra step skips the FF of an escape.
            for (std::size_t i = 1; i + 1 < s.size(); ++i) {
                if (s[i] != 0) continue;
                if (s[i + 1] == 0x01) return i + 2;
                if (s[i + 1] != '\xFF') return std::string_view::npos;
                ++i;
            }
            return std::string_view::npos;
        default:
            return std::string_view::npos;
    }
}

// Compares the first n segments, with "$" in the pattern standing for any key. Both paths must
// have at least n segments, since nothing here checks their sizes.
bool PatternMatches(const Path& pattern, const Path& path, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (pattern[i] != "$" && pattern[i] != path[i]) return false;
    return true;
}

// The text Sync stores and compares to see whether the rules changed. It follows the sequence of
// rules and orders, so merely reordering them also counts as a change.
std::string RulesText(const std::vector<IndexRule>& rules) {
    Json out = Json::array();
    for (const IndexRule& r : rules) out.push_back({{"path", r.pattern}, {"orders", r.orders}});
    return out.dump();
}

// Parsing does not throw: malformed text yields a discarded value, which is none of the types
// SortValue tests for and so ends up under the object tag.
Json ParseStored(std::string_view text) {
    return Json::parse(text.begin(), text.end(), nullptr, false);
}

}  // namespace

// Encodes a value so that byte order is value order. Whatever is not null, boolean, number or
// string becomes the bare object tag, so such children tie and their keys decide. The result has
// at least one byte, which lets BuildParent use an empty string for "not decided".
std::string SortValue(const Json& value) {
    std::string out;
    if (value.is_null()) {
        out.push_back(kNull);
    } else if (value.is_boolean()) {
        out.push_back(value.get<bool>() ? kTrue : kFalse);
    } else if (value.is_number()) {
        AppendNumber(out, value);
    } else if (value.is_string()) {
        AppendString(out, value.get_ref<const std::string&>());
    } else {
        out.push_back(kObject);
    }
    return out;
}

std::string SortPriority(const Json& priority) {
    // None, numbers, strings: the tags of null, numbers and strings already sort so.
    return SortValue(priority.is_boolean() || priority.is_structured() ? Json() : priority);
}

// Encodes the key that follows the value in an entry and breaks ties between equal values.
// Integer-like keys go by number, not text: "9" gives 80000009 and "10" gives 8000000A after the
// tag, so 9 comes first. Adding 2^31 moves the negatives below zero: -1 becomes 7FFFFFFF. The
// length byte puts "7" before "07". The original text is appended so that EntryKey can return it
// unchanged.
std::string SortKey(std::string_view key) {
    std::string out;
    std::int64_t v = 0;
    if (IntegerLike(key, &v)) {
        out.push_back(kIntegerKey);
        AppendBigEndian(out, static_cast<std::uint64_t>(v + 2147483648ll), 4);
        // Equal numbers: the shorter text first, then the text.
        out.push_back(static_cast<char>(key.size()));
    } else {
        out.push_back(kTextKey);
    }
    out.append(key);
    return out;
}

// Undoes the encoding of a whole entry, value part plus SortKey, and returns the key. False means
// the bytes do not have that shape; Select reports this as a storage error.
bool EntryKey(std::string_view sortKey, std::string* key) {
    std::size_t end = ValueEnd(sortKey);
    if (end == std::string_view::npos || end >= sortKey.size()) return false;
    std::string_view rest = sortKey.substr(end);
    if (rest[0] == kTextKey) {
        key->assign(rest.substr(1));
        return !key->empty();
    }
    // An integer key has six bytes before its text: the tag, four for the number and one for the
    // length. The length must match what is left exactly.
    if (rest[0] != kIntegerKey || rest.size() < 6) return false;
    std::size_t length = static_cast<unsigned char>(rest[5]);
    if (rest.size() != 6 + length) return false;
    key->assign(rest.substr(6));
    return true;
}

// Names the order a query needs as the rules spell it. A nested child is joined with slashes, so
// the segments a and b give "a/b". Orders other than value, priority and child give an empty
// string.
std::string IndexOrderOf(const Query& q) {
    switch (q.order) {
        case Query::Order::VALUE:
            return ".value";
        case Query::Order::PRIORITY:
            return ".priority";
        case Query::Order::CHILD: {
            std::string out;
            for (const std::string& k : q.child) out += (out.empty() ? "" : "/") + k;
            return out;
        }
        default:
            return {};
    }
}

// A rule serves parents at exactly its own depth, not nodes above or below, and the order must be
// spelled as in the rule.
bool IndexCovers(const std::vector<IndexRule>& rules, const Path& path, const std::string& order) {
    for (const IndexRule& r : rules) {
        if (r.pattern.size() != path.size() || !PatternMatches(r.pattern, path, path.size()))
            continue;
        if (std::find(r.orders.begin(), r.orders.end(), order) != r.orders.end()) return true;
    }
    return false;
}

// Returns false in every case, so a failed step can be reported and left with one return
// statement.
bool ChildIndex::Fail(std::string* error) {
    if (error) *error = "storage error: " + sql.LastError();
    return false;
}

// Looks an index up without creating it. A missing one is no error: the result is true with *found
// false, and *id is left as it was.
bool ChildIndex::Find(const std::string& ns, const Path& parent, const std::string& order,
                      std::int64_t* id, bool* found, std::string* error) {
    StatementScope s(sql.Prepare("SELECT id FROM index_ids WHERE ns=?1 AND parent=?2 AND ord=?3"));
    s->Bind(1, ns).Bind(2, EncodePath(parent)).Bind(3, order);
    int rc = s->Step();
    if (rc != kSqlRow && rc != kSqlDone) return Fail(error);
    *found = rc == kSqlRow;
    if (*found) *id = s->Int(0);
    return true;
}

// Returns the id of an index, adding it when `create` is set. Here `parent` is already encoded,
// unlike in Find. Without `create`, a missing index gives success with id 0, which Refresh takes
// to mean there is nothing to update.
bool ChildIndex::IdFor(const std::string& ns, const std::string& parent, const std::string& order,
                       bool create, std::int64_t* id, std::string* error) {
    {
        StatementScope s(
            sql.Prepare("SELECT id FROM index_ids WHERE ns=?1 AND parent=?2 AND ord=?3"));
        s->Bind(1, ns).Bind(2, parent).Bind(3, order);
        int rc = s->Step();
        if (rc == kSqlRow) {
            *id = s->Int(0);
            return true;
        }
        if (rc != kSqlDone) return Fail(error);
    }
    *id = 0;
    if (!create) return true;
    StatementScope s(
        sql.Prepare("INSERT INTO index_ids(ns, parent, ord) VALUES(?1,?2,?3) RETURNING id"));
    s->Bind(1, ns).Bind(2, parent).Bind(3, order);
    if (s->Step() != kSqlRow) return Fail(error);
    *id = s->Int(0);
    return true;
}

// Entries, keys and pages refer to their index by id alone, so all of them have to go along with
// the id row; any left behind could no longer be reached through a parent.
bool ChildIndex::DropId(std::int64_t id, std::string* error) {
    for (const char* text :
         {"DELETE FROM index_entries WHERE id=?1", "DELETE FROM index_keys WHERE id=?1",
          "DELETE FROM index_pages WHERE id=?1", "DELETE FROM index_ids WHERE id=?1"}) {
        StatementScope s(sql.Prepare(text));
        s->Bind(1, id);
        if (s->Step() != kSqlDone) return Fail(error);
    }
    return true;
}

// Appends the keys of entries from `lower` up to but not including `upper`, in ascending order
// even when the limit counts from the end. With entries a to e and a limit of 2 from the end, it
// reads e, d and returns d, e. `keys` should be empty on entry, because the final reversal turns
// the whole vector around.
bool ChildIndex::Select(std::int64_t id, std::string_view lower, std::string_view upper,
                        bool fromEnd, std::optional<std::size_t> limit,
                        std::vector<std::string>* keys, std::string* error) {
    StatementScope s(sql.Prepare(
        fromEnd ? "SELECT sortkey FROM index_entries WHERE id=?1 AND sortkey>=?2 AND sortkey<?3 "
                  "ORDER BY sortkey DESC LIMIT ?4"
                : "SELECT sortkey FROM index_entries WHERE id=?1 AND sortkey>=?2 AND sortkey<?3 "
                  "ORDER BY sortkey LIMIT ?4"));
    // No limit is the largest one: both engines take it.
    const std::int64_t n =
        limit ? static_cast<std::int64_t>(std::min<std::size_t>(*limit, INT64_MAX)) : INT64_MAX;
    s->Bind(1, id).BindBlob(2, lower).BindBlob(3, upper).Bind(4, n);
    int rc;
    std::string key;
    while ((rc = s->Step()) == kSqlRow) {
        if (!EntryKey(s->Blob(0), &key)) {
            if (error) *error = "storage error: a malformed index entry";
            return false;
        }
        keys->push_back(key);
    }
    if (rc != kSqlDone) return Fail(error);
    if (fromEnd) std::reverse(keys->begin(), keys->end());
    return true;
}

// Finds a child's current entry from its key. The lookup table holds just the value part, so the
// key part is encoded again to get the exact bytes stored in index_entries.
bool ChildIndex::SortKeyOf(std::int64_t id, const std::string& key, std::string* sortKey,
                           bool* found, std::string* error) {
    StatementScope s(sql.Prepare("SELECT value FROM index_keys WHERE id=?1 AND key=?2"));
    s->Bind(1, id).Bind(2, key);
    int rc = s->Step();
    if (rc != kSqlRow && rc != kSqlDone) return Fail(error);
    *found = rc == kSqlRow;
    if (*found) *sortKey = std::string(s->Blob(0)) + SortKey(key);
    return true;
}

// An index without pages reports level 0 like one with a single level; `any` tells the two apart.
bool ChildIndex::TopLevel(std::int64_t id, std::int64_t* level, bool* any, std::string* error) {
    StatementScope s(
        sql.Prepare("SELECT level FROM index_pages WHERE id=?1 ORDER BY level DESC LIMIT 1"));
    s->Bind(1, id);
    int rc = s->Step();
    if (rc != kSqlRow && rc != kSqlDone) return Fail(error);
    *any = rc == kSqlRow;
    *level = *any ? s->Int(0) : 0;
    return true;
}

// Each level's counts add up to the number of entries, so the sum over the top level, which has
// the fewest rows, is enough. An index without pages counts 0.
bool ChildIndex::Count(std::int64_t id, std::int64_t* count, std::string* error) {
    std::int64_t top = 0;
    bool any = false;
    if (!TopLevel(id, &top, &any, error)) return false;
    *count = 0;
    if (!any) return true;
    StatementScope s(
        sql.Prepare("SELECT coalesce(sum(count), 0) FROM index_pages WHERE id=?1 AND level=?2"));
    s->Bind(1, id).Bind(2, top);
    if (s->Step() != kSqlRow) return Fail(error);
    *count = s->Int(0);
    return true;
}

// Counts the entries strictly below `sortKey` by descending the counted pages and then counting
// inside one page. Take pages starting at "", k and m with 64, 64 and 10 entries, and a sort key
// between k and m: the first page adds 64, page k is entered, and if 5 of its entries lie below
// the key the result is 69.
bool ChildIndex::CountBefore(std::int64_t id, std::string_view sortKey, std::int64_t* before,
                             std::string* error) {
    std::int64_t top = 0;
    bool any = false;
    if (!TopLevel(id, &top, &any, error)) return false;
    *before = 0;
    if (!any) return true;
    // Down from the top: at each level the rows inside the row chosen above that start at or
    // before the key; all but the last lie wholly before it, and the last is the one to enter.
    std::string low;
    for (std::int64_t level = top; level >= 0; --level) {
        StatementScope s(sql.Prepare(
            "SELECT low, count FROM index_pages WHERE id=?1 AND level=?2 AND low>=?3 AND low<=?4 "
            "ORDER BY low"));
        s->Bind(1, id).Bind(2, level).BindBlob(3, low).BindBlob(4, sortKey);
        int rc;
        // A row's count is added when the next row is read, so the last row's count is left out
        // and that row is entered instead. If a level returns no row, `low` stays where it was.
        std::int64_t last = 0;
        std::string lastLow = low;
        while ((rc = s->Step()) == kSqlRow) {
            *before += last;
            last = s->Int(1);
            lastLow = std::string(s->Blob(0));
        }
        if (rc != kSqlDone) return Fail(error);
        low = std::move(lastLow);
    }
    StatementScope s(sql.Prepare(
        "SELECT count(*) FROM index_entries WHERE id=?1 AND sortkey>=?2 AND sortkey<?3"));
    s->Bind(1, id).BindBlob(2, low).BindBlob(3, sortKey);
    if (s->Step() != kSqlRow) return Fail(error);
    *before += s->Int(0);
    return true;
}

// Divides an overfull row in two: the old row keeps its first 64 children and a new row takes the
// rest. The total is unchanged, so counts on the levels above stay right, though the parent now
// has one child more. `count` must be the row's count after the latest change.
bool ChildIndex::Split(std::int64_t id, std::int64_t level, const std::string& low,
                       std::int64_t count, std::string* error) {
    // The row reaches to the next low on its level; the last row has no successor and ends above
    // all sort keys.
    std::string next = kAbove;
    {
        StatementScope s(
            sql.Prepare("SELECT low FROM index_pages WHERE id=?1 AND level=?2 AND low>?3 ORDER BY "
                        "low LIMIT 1"));
        s->Bind(1, id).Bind(2, level).BindBlob(3, low);
        int rc = s->Step();
        if (rc == kSqlRow)
            next = std::string(s->Blob(0));
        else if (rc != kSqlDone)
            return Fail(error);
    }
    // The second half starts at the (F+1)-th child.
    std::string middle;
    // OFFSET counts from zero, so an offset of 64 lands on the 65th child. A page of 129 entries
    // keeps 64 and hands over 65.
    std::int64_t moved = 0;
    if (level == 0) {
        StatementScope s(sql.Prepare(
            "SELECT sortkey FROM index_entries WHERE id=?1 AND sortkey>=?2 ORDER BY sortkey "
            "LIMIT 1 OFFSET ?3"));
        s->Bind(1, id).BindBlob(2, low).Bind(3, kHalf);
        if (s->Step() != kSqlRow) return Fail(error);
        middle = std::string(s->Blob(0));
        moved = count - kHalf;
    } else {
        {
            StatementScope s(sql.Prepare(
                "SELECT low FROM index_pages WHERE id=?1 AND level=?2 AND low>=?3 ORDER BY low "
                "LIMIT 1 OFFSET ?4"));
            s->Bind(1, id).Bind(2, level - 1).BindBlob(3, low).Bind(4, kHalf);
            if (s->Step() != kSqlRow) return Fail(error);
            middle = std::string(s->Blob(0));
        }
        // Above level 0 a count is in entries while the split is by child rows, so the share to
        // move has to be summed from the children between `middle` and the row's end.
        StatementScope s(sql.Prepare(
            "SELECT coalesce(sum(count), 0) FROM index_pages WHERE id=?1 AND level=?2 AND "
            "low>=?3 AND low<?4"));
        s->Bind(1, id).Bind(2, level - 1).BindBlob(3, middle).BindBlob(4, next);
        if (s->Step() != kSqlRow) return Fail(error);
        moved = s->Int(0);
    }
    {
        StatementScope s(
            sql.Prepare("INSERT INTO index_pages(id, level, low, count) VALUES(?1,?2,?3,?4)"));
        s->Bind(1, id).Bind(2, level).BindBlob(3, middle).Bind(4, moved);
        if (s->Step() != kSqlDone) return Fail(error);
    }
    StatementScope s(
        sql.Prepare("UPDATE index_pages SET count=count-?4 WHERE id=?1 AND level=?2 AND low=?3"));
    s->Bind(1, id).Bind(2, level).BindBlob(3, low).Bind(4, moved);
    return s->Step() == kSqlDone || Fail(error);
}

// Adds `delta` to the one row per level whose range holds `sortKey`, then splits upwards from the
// bottom where an insert overfilled a row. The entry itself must already be in its new state in
// index_entries, since Split picks the middle from there.
bool ChildIndex::CountIn(std::int64_t id, const std::string& sortKey, int delta,
                         std::string* error) {
    std::int64_t top = 0;
    bool any = false;
    if (!TopLevel(id, &top, &any, error)) return false;
    if (!any) {
        if (delta < 0) return true;
        StatementScope s(
            sql.Prepare("INSERT INTO index_pages(id, level, low, count) VALUES(?1,0,?2,0)"));
        // The first row of a level starts at the empty string, so every sort key finds a row to
        // belong to; the lookups below treat a missing row as an error.
        s->Bind(1, id).BindBlob(2, "");
        if (s->Step() != kSqlDone) return Fail(error);
    }
    // The rows touched, by level, with their counts after the change. The split pass reuses them
    // instead of searching again.
    std::vector<std::string> lows;
    std::vector<std::int64_t> counts;
    for (std::int64_t level = 0; level <= top; ++level) {
        {
            StatementScope s(sql.Prepare(
                "SELECT low, count FROM index_pages WHERE id=?1 AND level=?2 AND low<=?3 "
                "ORDER BY low DESC LIMIT 1"));
            s->Bind(1, id).Bind(2, level).BindBlob(3, sortKey);
            if (s->Step() != kSqlRow) return Fail(error);
            lows.emplace_back(s->Blob(0));
            counts.push_back(s->Int(1) + delta);
        }
        StatementScope s(sql.Prepare(
            "UPDATE index_pages SET count=count+?4 WHERE id=?1 AND level=?2 AND low=?3"));
        s->Bind(1, id).Bind(2, level).BindBlob(3, lows.back()).Bind(4, delta);
        if (s->Step() != kSqlDone) return Fail(error);
    }
    // Removals do not merge pages. A row may shrink to zero entries and still stays, which keeps
    // the ranges of its level without gaps.
    if (delta <= 0) return true;
    // A split at one level gives its parent one more child; only then can the parent be full.
    for (std::int64_t level = 0;; ++level) {
        const auto at = static_cast<std::size_t>(level);
        // On level 0 the children are the entries themselves, so the count says how many there
        // are. Higher up it does not, and the child rows have to be counted.
        std::int64_t children = counts[at];
        if (level > 0) {
            std::string next = kAbove;
            {
                StatementScope s(sql.Prepare(
                    "SELECT low FROM index_pages WHERE id=?1 AND level=?2 AND low>?3 ORDER BY low "
                    "LIMIT 1"));
                s->Bind(1, id).Bind(2, level).BindBlob(3, lows[at]);
                int rc = s->Step();
                if (rc == kSqlRow)
                    next = std::string(s->Blob(0));
                else if (rc != kSqlDone)
                    return Fail(error);
            }
            // Counting stops at 129 rows, which is enough to know that the limit of 128 is passed.
            StatementScope s(sql.Prepare(
                "SELECT count(*) FROM (SELECT 1 FROM index_pages WHERE id=?1 AND level=?2 AND "
                "low>=?3 AND low<?4 LIMIT ?5) AS pages"));
            s->Bind(1, id)
                .Bind(2, level - 1)
                .BindBlob(3, lows[at])
                .BindBlob(4, next)
                .Bind(5, 2 * kHalf + 1);
            if (s->Step() != kSqlRow) return Fail(error);
            children = s->Int(0);
        }
        // A row that is not overfull ends the pass: nothing was split here, so its parent gained
        // no child.
        if (children <= 2 * kHalf) return true;
        if (!Split(id, level, lows[at], counts[at], error)) return false;
        if (level < top) continue;
        // The top level gained a row; past 2F rows it gets a level above it.
        StatementScope s(sql.Prepare(
            "SELECT count(*), coalesce(sum(count), 0) FROM index_pages WHERE id=?1 AND level=?2"));
        s->Bind(1, id).Bind(2, level);
        if (s->Step() != kSqlRow) return Fail(error);
        const std::int64_t rows = s->Int(0), total = s->Int(1);
        if (rows <= 2 * kHalf) return true;
        // The new level begins as one row over everything, and the next round splits it at once:
        // with 129 rows below, it becomes two rows of 64 and 65 children. The level then has 2
        // rows and the loop ends.
        StatementScope insert(
            sql.Prepare("INSERT INTO index_pages(id, level, low, count) VALUES(?1,?2,?3,?4)"));
        insert->Bind(1, id).Bind(2, level + 1).BindBlob(3, "").Bind(4, total);
        if (insert->Step() != kSqlDone) return Fail(error);
        ++top;
        lows.emplace_back();
        counts.push_back(total);
    }
}

// Adds a child not yet in the index; one already there goes through Move instead. The entry is
// stored before CountIn runs, because a split looks for its middle entry in the table.
bool ChildIndex::Insert(std::int64_t id, const std::string& key, const std::string& valuePart,
                        std::string* error) {
    const std::string sortKey = valuePart + SortKey(key);
    {
        StatementScope s(sql.Prepare("INSERT INTO index_entries(id, sortkey) VALUES(?1,?2)"));
        s->Bind(1, id).BindBlob(2, sortKey);
        if (s->Step() != kSqlDone) return Fail(error);
    }
    {
        StatementScope s(sql.Prepare("INSERT INTO index_keys(id, key, value) VALUES(?1,?2,?3)"));
        s->Bind(1, id).Bind(2, key).BindBlob(3, valuePart);
        if (s->Step() != kSqlDone) return Fail(error);
    }
    return CountIn(id, sortKey, +1, error);
}

// `valuePart` must be the value stored for the key, not a newly computed one. With another value
// the first delete would match nothing, yet the counts would still go down.
bool ChildIndex::Remove(std::int64_t id, const std::string& key, const std::string& valuePart,
                        std::string* error) {
    const std::string sortKey = valuePart + SortKey(key);
    {
        StatementScope s(sql.Prepare("DELETE FROM index_entries WHERE id=?1 AND sortkey=?2"));
        s->Bind(1, id).BindBlob(2, sortKey);
        if (s->Step() != kSqlDone) return Fail(error);
    }
    {
        StatementScope s(sql.Prepare("DELETE FROM index_keys WHERE id=?1 AND key=?2"));
        s->Bind(1, id).Bind(2, key);
        if (s->Step() != kSqlDone) return Fail(error);
    }
    return CountIn(id, sortKey, -1, error);
}

// Encodes the value at a path. A row with a value is a leaf; otherwise any row below makes the
// node an object; with neither, the node is absent and sorts as null.
bool ChildIndex::SortValueAt(const std::string& ns, const std::string& encodedPath,
                             std::string* out, bool* exists, std::string* error) {
    {
        StatementScope s(sql.Prepare("SELECT value FROM nodes WHERE ns=?1 AND path=?2"));
        s->Bind(1, ns).Bind(2, encodedPath);
        int rc = s->Step();
        if (rc == kSqlRow && !s->IsNull(0)) {
            *exists = true;
            *out = SortValue(ParseStored(s->Text(0)));
            return true;
        }
        if (rc != kSqlRow && rc != kSqlDone) return Fail(error);
    }
    StatementScope s(
        sql.Prepare("SELECT 1 FROM nodes WHERE ns=?1 AND path>=?2 AND path<?3 LIMIT 1"));
    // "0" is the character right after "/", so this half-open range holds exactly the paths below
    // the node. For a node a it takes in a/x, but not a-b or a0.
    s->Bind(1, ns).Bind(2, encodedPath + "/").Bind(3, encodedPath + "0");
    int rc = s->Step();
    if (rc != kSqlRow && rc != kSqlDone) return Fail(error);
    *exists = rc == kSqlRow;
    *out = SortValue(*exists ? Json::object() : Json());
    return true;
}

// Brings one child of one parent into line with the nodes table in each given order. It works out
// the sort value the child has now, compares it with the one indexed, and then inserts, removes,
// moves or does nothing. The stored value is read back from the index, so callers need not know
// what was there before the write.
bool ChildIndex::Refresh(const std::string& ns, const Path& parent, const std::string& child,
                         const std::vector<std::string>& orders, std::string* error) {
    const std::string parentPath = EncodePath(parent);
    const std::string childPath = parentPath + "/" + child;
    // The child's own row holds a leaf's value and priority, or an object's priority; an
    // object without one has only rows below it.
    bool row = false, leaf = false;
    Json value, priority;
    {
        StatementScope s(sql.Prepare("SELECT value, priority FROM nodes WHERE ns=?1 AND path=?2"));
        s->Bind(1, ns).Bind(2, childPath);
        int rc = s->Step();
        if (rc == kSqlRow) {
            row = true;
            leaf = !s->IsNull(0);
            if (leaf) value = ParseStored(s->Text(0));
            if (!s->IsNull(1)) priority = ParseStored(s->Text(1));
        } else if (rc != kSqlDone) {
            return Fail(error);
        }
    }
    bool exists = row;
    // Without a row of its own the child may still be an object made of deeper rows; just its
    // existence matters here, so the encoded value is dropped.
    if (!row) {
        std::string ignored;
        if (!SortValueAt(ns, childPath, &ignored, &exists, error)) return false;
    }
    for (const std::string& order : orders) {
        std::string sortValue;
        if (order == ".priority") {
            sortValue = SortPriority(priority);
        } else if (order == ".value") {
            // For a child that no longer exists this value is not used, since the removal below
            // works from the stored one.
            sortValue = SortValue(leaf ? value : Json::object());
        } else if (leaf || !exists) {
            sortValue = SortValue(Json());
        } else {
            bool present = false;
            // The order is appended as a path, so "a/b" reaches two levels down. A child lacking
            // that node still gets an entry, sorted as null.
            if (!SortValueAt(ns, childPath + "/" + order, &sortValue, &present, error))
                return false;
        }
        std::int64_t id = 0;
        // An index is created for a child that exists, but not just to remove one from it; id 0
        // then means no index has to change.
        if (!IdFor(ns, parentPath, order, exists, &id, error)) return false;
        if (id == 0) continue;
        std::string old;
        bool had = false;
        if (!SortKeyOf(id, child, &old, &had, error)) return false;
        if (!had) {
            if (exists && !Insert(id, child, sortValue, error)) return false;
            continue;
        }
        // Cuts the key part off the stored sort key, because Insert, Remove and Move take the
        // value part alone.
        const std::size_t end = ValueEnd(old);
        if (end == std::string::npos) {
            if (error) *error = "storage error: a malformed index entry";
            return false;
        }
        old.resize(end);
        if (!exists) {
            if (!Remove(id, child, old, error)) return false;
        } else if (old != sortValue && !Move(id, child, old, sortValue, error)) {
            return false;
        }
    }
    return true;
}

// Finds the start of the counted page that holds a sort key. An index without pages gives the
// empty string.
bool ChildIndex::PageOf(std::int64_t id, const std::string& sortKey, std::string* low,
                        std::string* error) {
    StatementScope s(sql.Prepare(
        "SELECT low FROM index_pages WHERE id=?1 AND level=0 AND low<=?2 ORDER BY low DESC "
        "LIMIT 1"));
    s->Bind(1, id).BindBlob(2, sortKey);
    int rc = s->Step();
    if (rc != kSqlRow && rc != kSqlDone) return Fail(error);
    *low = rc == kSqlRow ? std::string(s->Blob(0)) : std::string();
    return true;
}

// Gives an indexed child a new value. Entry and lookup row are rewritten in any case; the counts
// change only if the entry crosses into another page.
bool ChildIndex::Move(std::int64_t id, const std::string& key, const std::string& from,
                      const std::string& to, std::string* error) {
    const std::string oldKey = from + SortKey(key), newKey = to + SortKey(key);
    {
        StatementScope s(sql.Prepare("DELETE FROM index_entries WHERE id=?1 AND sortkey=?2"));
        s->Bind(1, id).BindBlob(2, oldKey);
        if (s->Step() != kSqlDone) return Fail(error);
    }
    {
        StatementScope s(sql.Prepare("INSERT INTO index_entries(id, sortkey) VALUES(?1,?2)"));
        s->Bind(1, id).BindBlob(2, newKey);
        if (s->Step() != kSqlDone) return Fail(error);
    }
    {
        StatementScope s(sql.Prepare("UPDATE index_keys SET value=?3 WHERE id=?1 AND key=?2"));
        s->Bind(1, id).Bind(2, key).BindBlob(3, to);
        if (s->Step() != kSqlDone) return Fail(error);
    }
    // An entry that stays in its page leaves every count as it was (each level's rows are
    // unions of whole pages).
    std::string pageFrom, pageTo;
    if (!PageOf(id, oldKey, &pageFrom, error) || !PageOf(id, newKey, &pageTo, error)) return false;
    if (pageFrom == pageTo) return true;
    return CountIn(id, oldKey, -1, error) && CountIn(id, newKey, +1, error);
}

// Builds the indexes of one parent from a single scan of the rows below it. It uses plain inserts
// and expects the parent to have no index contents yet, which is why Rebuild drops the old ids
// first.
bool ChildIndex::BuildParent(const std::string& ns, const Path& parent,
                             const std::vector<std::string>& orders, std::string* error) {
    const std::string p = EncodePath(parent);
    // Each child's sort value by each order; empty where no row of the child decided it yet.
    std::unordered_map<std::string, std::vector<std::string>> children;
    {
        StatementScope s(sql.Prepare(
            "SELECT path, value, priority FROM nodes WHERE ns=?1 AND path>=?2 AND path<?3"));
        s->Bind(1, ns).Bind(2, p + "/").Bind(3, p + "0");
        int rc;
        const std::string object = SortValue(Json::object());
        while ((rc = s->Step()) == kSqlRow) {
            std::string_view rel = s->Text(0).substr(p.size() + 1);
            std::size_t slash = rel.find('/');
            std::string_view key = rel.substr(0, slash);
            std::string_view rest =
                slash == std::string_view::npos ? std::string_view() : rel.substr(slash + 1);
            // This adds the child even if no order finds a value in its rows, so it is still
            // indexed, under the fallback.
            auto& values = children[std::string(key)];
            values.resize(orders.size());
            for (std::size_t i = 0; i < orders.size(); ++i) {
                const std::string& order = orders[i];
                if (order == ".priority") {
                    // The priority sits in the child's own row, so deeper rows say nothing about
                    // it.
                    if (rest.empty())
                        values[i] = SortPriority(s->IsNull(2) ? Json() : ParseStored(s->Text(2)));
                } else {
                    std::string_view at = order == ".value" ? std::string_view() : order;
                    // With order "score", a rest of "score" is the value itself, "score/x" shows
                    // that it is an object, and "scores" does not match because no slash follows.
                    // For ".value" the compared path is empty, so the child's own row decides, or
                    // any row below makes it an object.
                    if (rest == at) {
                        values[i] = s->IsNull(1) ? object : SortValue(ParseStored(s->Text(1)));
                    } else if (rest.size() > at.size() && rest.substr(0, at.size()) == at &&
                               (at.empty() || rest[at.size()] == '/')) {
                        values[i] = object;
                    }
                }
            }
        }
        if (rc != kSqlDone) return Fail(error);
    }
    // A parent without children gets no id either; Refresh creates one with the first child.
    if (children.empty()) return true;
    std::vector<const std::string*> keys;
    keys.reserve(children.size());
    // Pointers to the map's own keys avoid copying them. They stay valid because the later lookups
    // find existing keys and add none.
    for (const auto& [key, values] : children) keys.push_back(&key);
    std::sort(keys.begin(), keys.end(), [](const auto* a, const auto* b) { return *a < *b; });
    for (std::size_t i = 0; i < orders.size(); ++i) {
        const std::string fallback =
            orders[i] == ".value" ? SortValue(Json::object()) : SortValue(Json());
        std::int64_t id = 0;
        if (!IdFor(ns, p, orders[i], true, &id, error)) return false;
        std::vector<std::string> sortKeys;
        sortKeys.reserve(keys.size());
        StatementScope s(sql.Prepare("INSERT INTO index_keys(id, key, value) VALUES(?1,?2,?3)"));
        for (const std::string* key : keys) {
            // An empty string means that no row decided this order for the child.
            const std::string& v = children[*key][i].empty() ? fallback : children[*key][i];
            s->Bind(1, id).Bind(2, *key).BindBlob(3, v);
            if (s->Step() != kSqlDone) return Fail(error);
            s->Reset();
            sortKeys.push_back(v + SortKey(*key));
        }
        // In order, so each insert lands at the end of the B-tree.
        std::sort(sortKeys.begin(), sortKeys.end());
        StatementScope e(sql.Prepare("INSERT INTO index_entries(id, sortkey) VALUES(?1,?2)"));
        for (const std::string& k : sortKeys) {
            e->Bind(1, id).BindBlob(2, k);
            if (e->Step() != kSqlDone) return Fail(error);
            e->Reset();
        }
        // Counted pages, built full to half so the first inserts do not split them at once.
        std::vector<std::pair<std::string, std::int64_t>> level;
        // 150 entries give pages of 64, 64 and 22. The first page starts at the empty string
        // instead of its first entry, so smaller entries added later still belong to it.
        for (std::size_t at = 0; at < sortKeys.size(); at += kHalf)
            level.emplace_back(
                at == 0 ? std::string() : sortKeys[at],
                std::min<std::int64_t>(kHalf, static_cast<std::int64_t>(sortKeys.size() - at)));
        StatementScope page(
            sql.Prepare("INSERT INTO index_pages(id, level, low, count) VALUES(?1,?2,?3,?4)"));
        for (std::int64_t depth = 0;; ++depth) {
            for (const auto& [low, count] : level) {
                page->Bind(1, id).Bind(2, depth).BindBlob(3, low).Bind(4, count);
                if (page->Step() != kSqlDone) return Fail(error);
                page->Reset();
            }
            // A level of up to 128 rows can be the top. 8193 entries make 129 pages, one too many,
            // so a level of 3 rows follows, covering 64, 64 and 1 pages and counting 4096, 4096
            // and 1 entries.
            if (static_cast<std::int64_t>(level.size()) <= 2 * kHalf) break;
            std::vector<std::pair<std::string, std::int64_t>> above;
            for (std::size_t at = 0; at < level.size(); ++at) {
                if (at % kHalf == 0) above.emplace_back(level[at].first, 0);
                above.back().second += level[at].second;
            }
            level = std::move(above);
        }
    }
    return true;
}

// Drops and rebuilds the indexes of one rule for all parents at or below `under`, which must match
// the start of the pattern and be no longer than it. An empty `under` covers the whole namespace.
bool ChildIndex::Rebuild(const std::string& ns, const IndexRule& rule, const Path& under,
                         std::string* error) {
    const std::string u = EncodePath(under);
    // Ids are collected first and dropped after the scan, so index_ids is not changed while it is
    // being read.
    std::vector<std::int64_t> stale;
    for (const std::string& order : rule.orders) {
        StatementScope s(
            sql.Prepare("SELECT id, parent FROM index_ids WHERE ns=?1 AND ord=?2 AND "
                        "(parent=?3 OR (parent>=?4 AND parent<?5))"));
        s->Bind(1, ns).Bind(2, order).Bind(3, u).Bind(4, u + "/").Bind(5, u + "0");
        int rc;
        while ((rc = s->Step()) == kSqlRow) {
            // The range also finds parents that another rule indexes by the same order at a
            // different depth; those have to stay.
            Path parent = DecodePath(s->Text(1));
            if (parent.size() == rule.pattern.size() &&
                PatternMatches(rule.pattern, parent, parent.size()))
                stale.push_back(s->Int(0));
        }
        if (rc != kSqlDone) return Fail(error);
    }
    for (std::int64_t id : stale)
        if (!DropId(id, error)) return false;
    // Every node the pattern matches below `under`: wildcards are the keys the data has.
    std::vector<Path> level = {under};
    // If `under` is already as deep as the pattern, the loop does not run and `under` is the one
    // parent to build. Fixed segments are appended without looking whether the node exists, as
    // BuildParent does nothing for a parent without rows.
    for (std::size_t depth = under.size(); depth < rule.pattern.size(); ++depth) {
        std::vector<Path> next;
        for (const Path& at : level) {
            if (rule.pattern[depth] != "$") {
                next.push_back(Concat(at, {rule.pattern[depth]}));
                continue;
            }
            const std::string a = EncodePath(at);
            StatementScope s(
                sql.Prepare("SELECT path FROM nodes WHERE ns=?1 AND path>=?2 AND path<?3"));
            s->Bind(1, ns).Bind(2, a + "/").Bind(3, a + "0");
            // The scan returns a row for each node below, so the same key comes up many times. The
            // transparent comparison looks it up without building a string for each row.
            std::set<std::string, std::less<>> keys;
            int rc;
            while ((rc = s->Step()) == kSqlRow) {
                std::string_view rel = s->Text(0).substr(a.size() + 1);
                std::string_view key = rel.substr(0, rel.find('/'));
                if (keys.find(key) == keys.end()) keys.emplace(key);
            }
            if (rc != kSqlDone) return Fail(error);
            for (const std::string& k : keys) next.push_back(Concat(at, {k}));
        }
        level = std::move(next);
    }
    for (const Path& parent : level)
        if (!BuildParent(ns, parent, rule.orders, error)) return false;
    return true;
}

// Carries a write at `path` into the indexes and must run after the nodes table has it. With the
// pattern rooms/$, a write at rooms/r1/u7/name refreshes child u7 of rooms/r1, while a write at
// rooms rebuilds every room. A change of priority alone at the indexed parent or above it is
// skipped, since it does not alter how the children sort.
bool ChildIndex::Update(const std::string& ns, const std::vector<IndexRule>& rules,
                        const Path& path, bool priorityOnly, std::string* error) {
    for (const IndexRule& rule : rules) {
        const std::size_t depth = rule.pattern.size();
        if (path.size() > depth) {
            if (!PatternMatches(rule.pattern, path, depth)) continue;
            const Path parent(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(depth));
            if (!Refresh(ns, parent, path[depth], rule.orders, error)) return false;
        } else if (!priorityOnly && PatternMatches(rule.pattern, path, path.size())) {
            // The write replaced indexed nodes whole (or a node above them).
            if (!Rebuild(ns, rule, path, error)) return false;
        }
    }
    return true;
}

// Makes the stored indexes of a namespace fit the rules. If the rule text is the stored one
// nothing is done; otherwise all indexes of the namespace are dropped and built anew from the
// data. *built is true only after such a rebuild has succeeded.
bool ChildIndex::Sync(const std::string& ns, const std::vector<IndexRule>& rules, bool* built,
                      std::string* error) {
    *built = false;
    const std::string text = RulesText(rules);
    {
        StatementScope s(sql.Prepare("SELECT rules FROM index_rules WHERE ns=?1"));
        s->Bind(1, ns);
        int rc = s->Step();
        if (rc == kSqlRow && s->Text(0) == text) return true;
        if (rc != kSqlRow && rc != kSqlDone) return Fail(error);
        // A namespace that never had rules and has none now needs no row. If rules were stored and
        // are now empty, the code goes on and removes the old indexes.
        if (rc == kSqlDone && rules.empty()) return true;
    }
    std::vector<std::int64_t> ids;
    {
        StatementScope s(sql.Prepare("SELECT id FROM index_ids WHERE ns=?1"));
        s->Bind(1, ns);
        int rc;
        while ((rc = s->Step()) == kSqlRow) ids.push_back(s->Int(0));
        if (rc != kSqlDone) return Fail(error);
    }
    for (std::int64_t id : ids)
        if (!DropId(id, error)) return false;
    for (const IndexRule& rule : rules)
        if (!Rebuild(ns, rule, {}, error)) return false;
    // The rule text is written last, so a build that fails earlier does not record the new rules
    // as done.
    StatementScope s(sql.Prepare(
        "INSERT INTO index_rules(ns, rules) VALUES(?1,?2) ON CONFLICT(ns) DO UPDATE SET "
        "rules=excluded.rules"));
    s->Bind(1, ns).Bind(2, text);
    if (s->Step() != kSqlDone) return Fail(error);
    *built = true;
    return true;
}

}  // namespace server
