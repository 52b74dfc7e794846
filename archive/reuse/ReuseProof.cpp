/*
 * Proves which gathered files equal items of a previous archive, and which items of a freshly
 * written archive carry those items' packed bytes unchanged. ProveByDigests takes the candidates
 * whose item has a matching recorded digest and proves them by hashing their files, returning the
 * rest for ProveCandidates, which decodes each item's packed bytes with the second decoder and
 * compares the output with the file. Both share the candidates among at most four threads through
 * an atomic next index; each thread fills only the verdict slots it claimed, and the slots go into
 * the caller's map after every thread is joined. ProvenByReuse reopens the new archive and
 * compares packed bytes for the previous items named in ReusedFrom.
 */
#include "ReuseProof.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <thread>

#include "ComparingStream.h"
#include "SecondDecoder.h"

namespace {

// How often the thread that reports looks at cancel and reports progress while the decoders run.
constexpr auto kCancelPoll = std::chrono::milliseconds(20);
// One read buffer per thread, 1 MiB, for packed bytes, file bytes and the byte comparison.
constexpr uint32_t kCompareChunk = 1 << 20;

// Decodes one candidate's item from the archive's packed bytes into a comparison with its file.
TReuseVerdict DecodeCandidate(const TPreviousArchive& previous, const TReuseCandidate& candidate,
                              TSecondDecoder& decoder, std::vector<uint8_t>& packed,
                              const std::atomic<bool>& stop, std::atomic<uint64_t>& decoded) {
  TReuseVerdict verdict;
  const TPreviousItem& item = previous.Items()[candidate.Previous];
  ComPtr<TComparingStream> comparison(TComparingStream::Create(candidate.FileName));
  // One decoder serves every candidate a thread claims, so it is reset to each item's size, filter
  // and dictionary.
  decoder.Reset(item.Size, item.X86, item.Dictionary);
  // The write result is not checked here: a mismatch shows later in Matched. The byte count feeds
  // the shared total that the reporting loop reads.
  decoder.SetOutput([&](const uint8_t* data, size_t size) {
    uint32_t written = 0;
    comparison->Write(data, uint32_t(size), &written);
    decoded += size;
  });
  TSecondDecoder::TState state = TSecondDecoder::TState::Running;
  for (uint64_t at = 0; state == TSecondDecoder::TState::Running && !stop;) {
    // The lesser of the buffer and the packed bytes left. For Packed = 2,621,440 the reads are
    // 1,048,576, 1,048,576 and 524,288 bytes when the decoder uses each in full, then n is 0. At
    // advances by what the decoder used, so unused bytes are read again.
    const uint32_t n = uint32_t(std::min<uint64_t>(packed.size(), item.Packed - at));
    // A read error leaves state Running, so the verdict stays unproven.
    if (n > 0 && !previous.ReadPacked(item.Offset + at, packed.data(), n)) break;
    size_t used = 0;
    // With every packed byte given, a last call lets the decoder finish what it holds.
    const uint64_t before = decoder.Decoded();
    state = decoder.Feed(packed.data(), n, used);
    at += used;
    // No input and no progress: the stream does not end within its packed bytes, and the loop ends
    // with state Running, hence unproven.
    if (n == 0 && state == TSecondDecoder::TState::Running && decoder.Decoded() == before) break;
  }
  // The callback refers to this frame's comparison, so the decoder must not keep it past the
  // return.
  decoder.SetOutput(nullptr);
  verdict.OpenedKnown = comparison->OpenedStatus(verdict.Opened);
  verdict.Digest = comparison->Digest();
  // Consumed equal to Packed means the stream ends exactly where the item's packed bytes do; a
  // stream ending earlier or later is never proven.
  verdict.Proven = !stop && state == TSecondDecoder::TState::Finished && decoder.Consumed() == item.Packed &&
                   decoder.Crc() == item.Crc && comparison->Matched();
  return verdict;
}

// Hashes the file of one candidate; its verdict against the recorded digest.
TReuseVerdict HashCandidate(const WideString& fileName, const TItemDigest& recorded,
                            const std::atomic<bool>& cancel, std::vector<uint8_t>& buffer,
                            std::atomic<uint64_t>& hashed) {
  TReuseVerdict verdict;
  platform::UniqueFd file;
  // A file that cannot be opened gets the default verdict: unproven, opened status unknown.
  if (platform::OpenFile(fileName, platform::Access::Read, platform::Disposition::OpenExisting,
                         platform::Sharing::ShareRead, file) != 0)
    return verdict;
  verdict.OpenedKnown = platform::StatHandle(file.Get(), verdict.Opened) == 0;
  // A size that differs from the recorded one cannot match, so it is not read at all.
  if (!verdict.OpenedKnown || uint64_t(verdict.Opened.Size) != recorded.Size) return verdict;
  TSha256Hasher hasher;
  uint64_t done = 0;
  for (;;) {
    if (cancel) return verdict;
    size_t got = 0;
    if (platform::ReadAt(file.Get(), buffer.data(), buffer.size(), int64_t(done), got) != 0) return verdict;
    if (got == 0) break;
    hasher.Update(buffer.data(), got);
    done += got;
    hashed += got;
    // Reading stops once the file holds more than the recorded size.
    if (done > recorded.Size) return verdict;  // it grew since it was opened
  }
  verdict.Digest = hasher.Final();
  // The size test catches a file that shrank while it was read, since the loop ends at the first
  // empty read.
  verdict.Proven = done == recorded.Size && verdict.Digest == recorded.Sha;
  return verdict;
}

}  // namespace

std::vector<TReuseCandidate> ProveByDigests(const TItemDigests& digests, const TPreviousArchive& previous,
                                            const std::vector<TReuseCandidate>& candidates,
                                            const std::atomic<bool>& cancel,
                                            const std::function<void(uint64_t done)>& report,
                                            std::map<uint32_t, TReuseVerdict>& verdicts) {
  const std::vector<TPreviousItem>& items = previous.Items();
  std::vector<TReuseCandidate> rest;
  // Pointers into candidates and digests, valid for this call only.
  std::vector<std::pair<const TReuseCandidate*, const TItemDigest*>> hashing;
  for (const TReuseCandidate& c : candidates) {
    // A digest counts only when its size and CRC equal the item's, which binds it to that item;
    // any other candidate is left for decoding.
    auto d = digests.Items.find(c.Previous);
    if (d != digests.Items.end() && d->second.Size == items[c.Previous].Size &&
        d->second.Crc == items[c.Previous].Crc)
      hashing.emplace_back(&c, &d->second);
    else
      rest.push_back(c);
  }
  report(0);
  std::vector<TReuseVerdict> found(hashing.size());
  std::atomic<size_t> next{0};
  std::atomic<uint64_t> hashed{0};
  // Verdict slots a thread never reaches keep the default, unproven.
  auto work = [&]() noexcept {
    try {
      std::vector<uint8_t> buffer(kCompareChunk);
      // Cancel stops new claims; HashCandidate also checks it before each chunk.
      for (size_t k; (k = next++) < hashing.size() && !cancel;)
        found[k] = HashCandidate(hashing[k].first->FileName, *hashing[k].second, cancel, buffer, hashed);
    } catch (...) {
      // Out of memory: what this thread did not reach stays unproven and is compressed.
    }
  };
  {
    std::vector<std::jthread> helpers;
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    // This thread is the first worker, so helpers start from 1, and there are never more workers
    // than files. With 4 cores and 2 files there is one helper.
    for (unsigned t = 1; t < threads && t < hashing.size(); ++t) {
      try {
        helpers.emplace_back(work);
      } catch (const std::system_error&) {
        break;  // fewer threads: this one works on
      }
    }
    work();
  }
  // Every hashed candidate gets a verdict, even after a cancel: the ones not finished are
  // unproven.
  for (size_t k = 0; k < hashing.size(); ++k) verdicts[hashing[k].first->Previous] = found[k];
  report(hashed);
  return rest;
}

bool ProveCandidates(const TPreviousArchive& previous, const std::vector<TReuseCandidate>& candidates,
                     const std::atomic<bool>& cancel, const std::function<void(uint64_t done)>& report,
                     std::map<uint32_t, TReuseVerdict>& verdicts) {
  // With nothing to decode, success depends only on cancel.
  if (candidates.empty()) return !cancel;
  const std::vector<TPreviousItem>& items = previous.Items();
  // Largest first, so the threads end together.
  std::vector<const TReuseCandidate*> order;
  for (const TReuseCandidate& c : candidates) order.push_back(&c);
  // Stable, so items of equal packed size keep the order they were given in.
  std::stable_sort(order.begin(), order.end(),
                   [&](auto* a, auto* b) { return items[a->Previous].Packed > items[b->Previous].Packed; });
  std::vector<TReuseVerdict> found(order.size());
  std::atomic<size_t> next{0};
  std::atomic<uint64_t> decoded{0};
  std::atomic<bool> stop{false};
  auto work = [&]() noexcept {
    try {
      TSecondDecoder decoder;
      std::vector<uint8_t> packed(kCompareChunk);
      for (size_t k; !stop && (k = next++) < order.size();)
        found[k] = DecodeCandidate(previous, *order[k], decoder, packed, stop, decoded);
    } catch (...) {
      // Out of memory: what this thread did not reach stays unproven and is compressed.
    }
  };
  // At least 1, since candidates is not empty here.
  const size_t threads =
      std::min<size_t>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u), order.size());
  // Counts the workers still decoding; the reporting loop below ends once it reaches 0.
  std::atomic<size_t> running{threads};
  std::exception_ptr pending;
  {
    std::vector<std::jthread> workers;  // joined however this block is left
    for (size_t t = 0; t < threads; ++t) {
      auto decode = [&] {
        work();
        --running;
      };
      try {
        workers.emplace_back(decode);
      } catch (const std::system_error&) {
        // Work claims until every candidate is taken, so an inline share decodes all that remain,
        // and workers started later find nothing left.
        decode();  // no thread to be had: this share is decoded here
      }
    }
    // Reports at the start, every interval while the decoders run, and once more at the end.
    for (bool last = false; !last;) {
      // Read before reporting, so the report that follows the last decoder's end sees the final
      // total.
      last = running == 0;
      // Cancel becomes stop, which DecodeCandidate checks between reads.
      if (cancel) stop = true;
      // After report has thrown once, it is not called again.
      if (!pending) {
        try {
          report(decoded.load());
        } catch (...) {
          pending = std::current_exception();  // raised once the decoders have stopped
          // The decoders quit early, so the join at the end of the block does not wait for full
          // decodes.
          stop = true;
        }
      }
      if (!last) std::this_thread::sleep_for(kCancelPoll);
    }
  }
  if (pending) std::rethrow_exception(pending);
  // Stop is set only by cancel or a report exception, and the latter has been raised above. On a
  // cancel verdicts is left untouched.
  if (cancel || stop) return false;
  for (size_t k = 0; k < order.size(); ++k) verdicts[order[k]->Previous] = found[k];
  return true;
}

std::vector<bool> ProvenByReuse(TReuseState& state, CreateObjectFunc createObject,
                                const TLibraryStrings& strings, const WideString& fileName) {
  // An empty result makes verification decode every item.
  if (!state.SkipProvenItems) return {};
  std::set<uint32_t> proven;
  for (uint32_t p : state.ReusedFrom)
    if (p != TPreviousArchive::kNone) proven.insert(p);
  if (proven.empty()) return {};
  TPreviousArchive written;  // the new archive, read as a previous one would be
  uint32_t osError = 0;
  // A new archive that cannot be opened or checked gives an empty result.
  if (written.Open(createObject, strings, fileName, osError) != 0) return {};
  // The reader stays open for ReadPacked after the handler is released.
  written.CloseHandler();

  const std::vector<TPreviousItem>& items = written.Items();
  const std::vector<TPreviousItem>& old = state.Previous.Items();
  std::vector<bool> result(items.size(), false);
  std::vector<uint8_t> a(kCompareChunk), b(kCompareChunk);
  for (uint32_t i = 0; i < items.size(); ++i) {
    const TPreviousItem& item = items[i];
    // Matched by path. IndexOf gives kNone for a path held twice, so such an item is not skipped.
    const uint32_t p = state.Previous.IndexOf(item.Path);
    if (!item.HasData || p == TPreviousArchive::kNone || !proven.count(p)) continue;
    const TPreviousItem& was = old[p];
    if (item.Size != was.Size || item.Packed != was.Packed || item.Crc != was.Crc ||
        item.Method != was.Method)
      continue;
    bool same = true;
    // Any read error on either side counts as a difference.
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
