/*
 * Proves that items of a previous archive can be reused because the files they stand for still
 * hold the same bytes. ProveByDigests settles the candidates whose recorded digest agrees with the
 * item's size and CRC by hashing their files on up to four threads, and returns the rest.
 * ProveCandidates decodes those in up to four shares, each with its own archive object and a
 * TReuseProofCallback that compares the decoded bytes with the file, while the calling thread
 * reports progress and passes on a cancel. ProvenByReuse runs on the written archive and checks,
 * packed byte for packed byte, that reused items were carried over unchanged.
 */
#include "ReuseProof.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <thread>

#include "OpenCallback.h"
#include "StreamReader.h"
#include "TestShares.h"

namespace {

// How often the reporting loop in ProveCandidates wakes to sum the progress and look at the cancel
// flag.
constexpr auto kCancelPoll = std::chrono::milliseconds(20);
// Buffer size, 1 MiB, both for hashing files and for comparing packed bytes.
constexpr uint32_t kCompareChunk = 1 << 20;

// One archive object over the previous archive and the items it decodes.
struct TProofShare {
  ComPtr<IInArchive> Archive;
  ComPtr<TReuseProofCallback> Callback;
  std::map<uint32_t, WideString> Files;  // previous item index -> file compared with it
  // The balancing key: the sum of the Packed sizes of the items given to this share.
  uint64_t Weight = 0;                   // packed bytes to decode
};

// Creates a 7z archive object and opens the previous archive through it, returning false when
// either step fails. Each share gets its own object, because the shares decode at the same time.
bool OpenShare(CreateObjectFunc createObject, const WideString& fileName, TProofShare& share) {
  if (createObject(&CLSID_Format7z, &IID_IInArchive, reinterpret_cast<void**>(share.Archive.Receive())) !=
          S_OK ||
      !share.Archive)
    return false;
  ComPtr<TMyStreamReader> reader(TMyStreamReader::Create(nullptr, fileName));
  ComPtr<TMyArchiveOpenCallback> callback(TMyArchiveOpenCallback::Create(nullptr));
  return share.Archive->Open(static_cast<IInStream*>(reader.Get()), nullptr,
                             static_cast<IArchiveOpenCallback*>(callback.Get())) == S_OK;
}

// Hashes the file of one candidate; its verdict against the recorded digest.
TReuseProofCallback::TVerdict HashCandidate(const WideString& fileName, const TItemDigest& recorded,
                                            const std::atomic<bool>& cancel, std::vector<uint8_t>& buffer,
                                            std::atomic<uint64_t>& hashed) {
  TReuseProofCallback::TVerdict verdict;
  platform::UniqueFd file;
  if (platform::OpenFile(fileName, platform::Access::Read, platform::Disposition::OpenExisting,
                         platform::Sharing::ShareRead, file) != 0)
    return verdict;
  verdict.OpenedKnown = platform::StatHandle(file.Get(), verdict.Opened) == 0;
  // A size that differs from the recorded one settles the case without reading, and the verdict
  // stays unproven.
  if (!verdict.OpenedKnown || uint64_t(verdict.Opened.Size) != recorded.Size) return verdict;
  TSha256Hasher hasher;
  uint64_t done = 0;
  for (;;) {
    // A cancel returns an unproven verdict, and the worker loop stops taking candidates as well.
    if (cancel) return verdict;
    size_t got = 0;
    if (platform::ReadAt(file.Get(), buffer.data(), buffer.size(), int64_t(done), got) != 0) return verdict;
    if (got == 0) break;
    hasher.Update(buffer.data(), got);
    done += got;
    hashed += got;
    // Reading goes on until an empty read, so bytes appended after the stat are seen here and
    // leave the file unproven.
    if (done > recorded.Size) return verdict;  // it grew since it was opened
  }
  verdict.Digest = hasher.Final();
  // Both the length read and the SHA-256 must match the record. A file that shrank ends early and
  // fails on its length.
  verdict.Proven = done == recorded.Size && verdict.Digest == recorded.Sha;
  return verdict;
}

}  // namespace

std::vector<TReuseCandidate> ProveByDigests(const TItemDigests& digests, const TPreviousArchive& previous,
                                            const std::vector<TReuseCandidate>& candidates,
                                            const std::atomic<bool>& cancel,
                                            const std::function<void(uint64_t done)>& report,
                                            std::map<uint32_t, TReuseProofCallback::TVerdict>& verdicts) {
  const std::vector<TPreviousItem>& items = previous.Items();
  std::vector<TReuseCandidate> rest;
  std::vector<std::pair<const TReuseCandidate*, const TItemDigest*>> hashing;
  for (const TReuseCandidate& c : candidates) {
    // A recorded digest is used only if its size and CRC still agree with the previous item;
    // anything else goes to decoding.
    auto d = digests.Items.find(c.Previous);
    if (d != digests.Items.end() && d->second.Size == items[c.Previous].Size &&
        d->second.Crc == items[c.Previous].Crc)
      hashing.emplace_back(&c, &d->second);
    else
      rest.push_back(c);
  }
  report(0);
  std::vector<TReuseProofCallback::TVerdict> found(hashing.size());
  std::atomic<size_t> next{0};
  std::atomic<uint64_t> hashed{0};
  auto work = [&]() noexcept {
    try {
      std::vector<uint8_t> buffer(kCompareChunk);
      // Workers take candidates through the atomic counter, so each candidate is hashed once
      // whatever the thread count. Each slot of found is written by a single thread.
      for (size_t k; (k = next++) < hashing.size() && !cancel;)
        found[k] = HashCandidate(hashing[k].first->FileName, *hashing[k].second, cancel, buffer, hashed);
    } catch (...) {
      // Out of memory: what this thread did not reach stays unproven and is compressed.
    }
  };
  {
    std::vector<std::jthread> helpers;
    // Up to four threads, the calling one included. A hardware_concurrency of 0 clamps to 1. With
    // 3 candidates on 8 cores, threads is 4, but the loop stops at t == 3, so 2 helpers and the
    // caller share the work.
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    for (unsigned t = 1; t < threads && t < hashing.size(); ++t) {
      try {
        helpers.emplace_back(work);
      } catch (const std::system_error&) {
        break;  // fewer threads: this one works on
      }
    }
    // The caller works too. The block's end joins the helpers before found is read.
    work();
  }
  // Every hashed candidate gets a verdict, left unproven where it was not reached. Only the others
  // are returned for decoding.
  for (size_t k = 0; k < hashing.size(); ++k) verdicts[hashing[k].first->Previous] = found[k];
  report(hashed);
  return rest;
}

bool ProveCandidates(CreateObjectFunc createObject, const TPreviousArchive& previous,
                     const std::vector<TReuseCandidate>& candidates, const std::atomic<bool>& cancel,
                     const std::function<void(uint64_t done)>& report,
                     std::map<uint32_t, TReuseProofCallback::TVerdict>& verdicts) {
  // With no candidates to decode, the result reflects only the cancel.
  if (candidates.empty()) return !cancel;
  const std::vector<TPreviousItem>& items = previous.Items();
  const size_t wanted = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  // No more shares than candidates, so no share is opened empty.
  std::vector<TProofShare> shares(std::min(wanted, candidates.size()));
  TClosingShares closeOnExit{shares};

  // Largest first, each to the share with the least packed data so far.
  std::vector<const TReuseCandidate*> order;
  for (const TReuseCandidate& c : candidates) order.push_back(&c);
  // Greedy balancing: the largest items go first, each to the lightest share. For sizes 9, 5, 4, 3
  // over shares A and B: 9 goes to A, 5 to B, 4 to B (making 9), and 3 to A, the first of two
  // equal weights, making 12. stable_sort keeps the candidates' order among equal sizes.
  std::stable_sort(order.begin(), order.end(),
                   [&](auto* a, auto* b) { return items[a->Previous].Packed > items[b->Previous].Packed; });
  for (const TReuseCandidate* c : order) {
    auto lightest =
        std::min_element(shares.begin(), shares.end(),
                         [](const TProofShare& a, const TProofShare& b) { return a.Weight < b.Weight; });
    lightest->Files.emplace(c->Previous, c->FileName);
    lightest->Weight += items[c->Previous].Packed;
  }

  std::atomic<bool> stop{false};
  for (TProofShare& share : shares) {
    // A share that cannot open fails the whole proof before any decoding starts.
    if (!OpenShare(createObject, previous.FileName(), share)) return false;
    // Every callback watches the same stop flag, which the loop below sets on a cancel or when a
    // report throws.
    share.Callback = ComPtr<TReuseProofCallback>(TReuseProofCallback::Create(share.Files, &stop));
  }
  std::atomic<size_t> running{shares.size()};
  std::exception_ptr pending;
  {
    std::vector<std::jthread> threads;  // joined however this block is left
    for (TProofShare& share : shares) {
      auto decode = [&share, &running] {
        std::vector<uint32_t> indices;
        for (const auto& [index, file] : share.Files)
          indices.push_back(index);  // in order, as the handler wants
        // The result of Extract is not looked at: an item counts only if its callback recorded a
        // verdict for it.
        share.Archive->Extract(indices.data(), uint32_t(indices.size()), 0,
                               static_cast<IArchiveExtractCallback*>(share.Callback.Get()));
        --running;
      };
      try {
        threads.emplace_back(decode);
      } catch (const std::system_error&) {
        // Decoding here blocks the reporting until this share is done; running still drops by one
        // when it returns.
        decode();  // no thread to be had: this share is decoded here
      }
    }
    // Reports at the start, every interval while the decoders run, and once more at the end.
    for (bool last = false; !last;) {
      // last is read before the sum, so the pass after the final decoder returns reports complete
      // totals and then ends the loop.
      last = running == 0;
      if (cancel) stop = true;
      uint64_t done = 0;
      for (const TProofShare& share : shares) done += share.Callback->Completed();
      // Once a report has thrown, reporting stops, but the loop keeps polling until every decoder
      // has returned, because they all use shares and running.
      if (!pending) {
        try {
          report(done);
        } catch (...) {
          pending = std::current_exception();  // raised once the decoders have stopped
          stop = true;
        }
      }
      if (!last) std::this_thread::sleep_for(kCancelPoll);
    }
  }
  if (pending) std::rethrow_exception(pending);
  // A cancel or a stop throws away every verdict the shares gathered.
  if (cancel || stop) return false;
  for (const TProofShare& share : shares)
    for (const auto& [index, verdict] : share.Callback->Verdicts()) verdicts[index] = verdict;
  return true;
}

std::vector<bool> ProvenByReuse(TReuseState& state, CreateObjectFunc createObject,
                                const TLibraryStrings& strings, const WideString& fileName) {
  // Works only when proven items may be skipped; an empty result means no item is known to be
  // proven.
  if (!state.SkipProvenItems) return {};
  std::set<uint32_t> proven;
  // The previous indices that were reused; kNone entries are left out.
  for (uint32_t p : state.ReusedFrom)
    if (p != TPreviousArchive::kNone) proven.insert(p);
  if (proven.empty()) return {};
  TPreviousArchive written;  // the new archive, read as a previous one would be
  uint32_t osError = 0;
  // The new archive is opened like a previous one to learn each item's sizes, CRC, method and
  // packed offset. Only the item table and ReadPacked are used afterwards.
  if (written.Open(createObject, strings, fileName, osError) != 0) return {};
  written.CloseHandler();

  const std::vector<TPreviousItem>& items = written.Items();
  const std::vector<TPreviousItem>& old = state.Previous.Items();
  std::vector<bool> result(items.size(), false);
  std::vector<uint8_t> a(kCompareChunk), b(kCompareChunk);
  for (uint32_t i = 0; i < items.size(); ++i) {
    const TPreviousItem& item = items[i];
    // Items are matched to the previous archive by path, not by index.
    const uint32_t p = state.Previous.IndexOf(item.Path);
    if (!item.HasData || p == TPreviousArchive::kNone || !proven.count(p)) continue;
    const TPreviousItem& was = old[p];
    // The cheap fields come first: any difference in size, packed size, CRC or method leaves the
    // item unproven without reading.
    if (item.Size != was.Size || item.Packed != was.Packed || item.Crc != was.Crc ||
        item.Method != was.Method)
      continue;
    bool same = true;
    // The packed bytes are then compared chunk by chunk at each archive's own offset, and a failed
    // read counts as a difference. A packed size of 2.5 MiB is read as 1, 1 and 0.5 MiB.
    for (uint64_t done = 0; same && done < item.Packed;) {
      const uint32_t n = uint32_t(std::min<uint64_t>(kCompareChunk, item.Packed - done));
      same = written.ReadPacked(item.Offset + done, a.data(), n) &&
             state.Previous.ReadPacked(was.Offset + done, b.data(), n) &&
             std::memcmp(a.data(), b.data(), n) == 0;
      done += n;
    }
    result[i] = same;
  }
  return result;
}
