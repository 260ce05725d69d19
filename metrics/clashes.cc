// The resolution of names of the rule held twice.
#include "metrics/clashes.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kDroppedSuffix = 0xFFFFFFFFu;

// A name's hash, eight bytes at a time, mixed at the end so that both the
// slot (the low bits) and the tag (the high half) vary with every byte
// (the row "Each name hashed once" in docs/performance.md).
uint64_t NameHash(std::string_view name) {
  constexpr uint64_t kMultiplier = 0xFF51AFD7ED558CCDull;
  const char* p = name.data();
  size_t n = name.size();
  uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t word;
    memcpy(&word, p, 8);
    h = (h ^ word) * kMultiplier;
    h ^= h >> 32;
  }
  uint64_t tail = 0;
  memcpy(&tail, p, n);
  h = (h ^ tail) * kMultiplier;
  h ^= h >> 29;
  h *= 0xC4CEB9FE1A85EC53ull;
  return h ^ (h >> 32);
}

// How many statistics, or the program, hold each name of the rule: a table
// of views, open-addressed, that hashes a name once, not a map with a node
// per name (the row "The set of names open-addressed" in docs/performance.md).
class NameCounts {
 public:
  explicit NameCounts(size_t names) {
    keys_.reserve(names);
    counts_.reserve(names);
    Resize(names);
  }
  // The key of name, made with a count of 0 when it has none; the view
  // must outlive the table.
  uint32_t Key(std::string_view name) { return Key(name, NameHash(name)); }
  uint32_t Key(std::string_view name, size_t hash) {
    uint64_t* slot = Find(name, hash);
    if (*slot) return static_cast<uint32_t>(*slot) - 1;
    if (2 * (keys_.size() + 1) > slots_.size()) {
      Resize(2 * keys_.size());
      slot = Find(name, hash);
    }
    keys_.push_back(name);
    counts_.push_back(0);
    *slot = Tag(hash) | keys_.size();
    return static_cast<uint32_t>(keys_.size() - 1);
  }
  // Asks for the slot of a hash ahead of its Key, which would wait for it.
  void Prefetch(size_t hash) const { __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]); }
  uint32_t& Count(uint32_t key) { return counts_[key]; }
  bool Has(std::string_view name) { return *Find(name, NameHash(name)) != 0; }

 private:
  // A slot holds the high half of its name's hash beside the key: a probe
  // that meets another name compares those, not the name, which would be a
  // wait for two places in memory (the row "Half of each hash in its slot").
  static uint64_t Tag(size_t hash) { return static_cast<uint64_t>(hash) >> 32 << 32; }
  // The slot of name, or the free one where it would go.
  uint64_t* Find(std::string_view name, size_t hash) {
    uint64_t tag = Tag(hash);
    for (size_t i = hash & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
      uint64_t slot = slots_[i];
      if (!slot || ((slot & ~0xFFFFFFFFull) == tag && keys_[static_cast<uint32_t>(slot) - 1] == name))
        return &slots_[i];
    }
  }
  void Resize(size_t names) {
    size_t size = 16;
    while (size < 2 * names) size *= 2;
    slots_.assign(size, 0);
    for (uint32_t k = 0; k < keys_.size(); ++k) {
      size_t hash = NameHash(keys_[k]);
      *Find(keys_[k], hash) = Tag(hash) | (k + 1);
    }
  }
  std::vector<uint64_t> slots_;  // the hash's high half, and a key's index + 1; 0 when free
  std::vector<std::string_view> keys_;
  std::vector<uint32_t> counts_;
};

}  // namespace

// Only the names that two statistics share, or that the program holds, are
// sorted: most names are nobody else's.
uint64_t ResolveClashes(std::vector<Named>* named, std::string_view names,
                        std::string_view records, std::set<std::string>* held) {
  std::vector<Named>& all = *named;
  auto name = [names](const Named& n) { return names.substr(n.nameAt, n.nameLength); };
  auto full = [records](const Named& n) { return records.substr(n.line, n.fullLength); };
  // Every name held, by how many hold it: the program's own and its
  // families' count once in front of the statistics'.
  NameCounts uses(held->size() + all.size());
  for (const std::string& text : *held) uses.Count(uses.Key(text)) = 1;
  std::vector<uint32_t> keys(all.size());
  // The slots are asked for some names ahead: found one by one, each waits
  // for memory (the row "Slots asked for ahead").
  constexpr size_t kAhead = 16;
  size_t hashes[kAhead];
  auto hashOf = [&](size_t i) { return NameHash(name(all[i])); };
  for (size_t i = 0; i < std::min(kAhead, all.size()); ++i) uses.Prefetch(hashes[i] = hashOf(i));
  for (uint32_t i = 0; i < all.size(); ++i) {
    size_t hash = hashes[i % kAhead];
    if (i + kAhead < all.size()) uses.Prefetch(hashes[i % kAhead] = hashOf(i + kAhead));
    ++uses.Count(keys[i] = uses.Key(name(all[i]), hash));
  }
  std::vector<uint32_t> contested;
  for (uint32_t i = 0; i < all.size(); ++i)
    if (uses.Count(keys[i]) > 1) contested.push_back(i);
  std::sort(contested.begin(), contested.end(), [&](uint32_t a, uint32_t b) {
    if (int order = name(all[a]).compare(name(all[b]))) return order < 0;
    if (int order = full(all[a]).compare(full(all[b]))) return order < 0;
    return all[a].line < all[b].line;
  });
  uint64_t leftOut = 0;
  uint32_t suffix = 1;
  for (size_t k = 0; k < contested.size(); ++k) {
    Named& one = all[contested[k]];
    const Named* before = k ? &all[contested[k - 1]] : nullptr;
    bool first = !before || name(*before) != name(one);
    if (first) suffix = 1;
    if (!first && full(*before) == full(one)) {
      one.suffix = kDroppedSuffix, ++leftOut;
      continue;
    }
    if (first && !held->count(std::string(name(one)))) continue;
    std::string base(name(one)), candidate;
    do candidate = base + "_" + std::to_string(++suffix);
    while (uses.Has(candidate));
    uses.Count(uses.Key(*held->insert(std::move(candidate)).first)) = 1;
    one.suffix = suffix;
  }
  all.erase(std::remove_if(all.begin(), all.end(),
                           [](const Named& n) { return n.suffix == kDroppedSuffix; }),
            all.end());
  return leftOut;
}
