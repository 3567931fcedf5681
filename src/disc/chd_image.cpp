#include "disc/chd_image.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "disc/chd_codecs.h"
#include "disc/chd_map.h"

namespace quillmar {

namespace {

constexpr std::array<std::uint8_t, 8> kMark = {'M', 'C', 'o', 'm', 'p', 'r', 'H', 'D'};
constexpr std::size_t kHeaderBytes = 124;
constexpr std::uint32_t kMaxHunkBytes = 1024 * 1024;
// A CD of 99 minutes holds 445,500 frames; four times as many is no CD.
constexpr std::uint64_t kMaxLogicalBytes = 4ULL * 445500 * kChdFrameBytes;
// A track record is one line of text; the list of a CD is at most 99 of them, beside a few other entries.
constexpr std::uint32_t kMaxTrackRecordBytes = 4096;
constexpr int kMaxMetadataEntries = 1000;
constexpr int kTrackPadding = 4;

[[noreturn]] void CutShort(const TImageMedium& file, const std::string& what) {
  throw EImageUnreadable("the CHD is cut short: " + what + " lies past its end (" +
                         std::to_string(file.Size()) + " bytes)");
}

bool Inside(const TImageMedium& file, std::uint64_t position, std::size_t count) {
  return position <= static_cast<std::uint64_t>(file.Size()) &&
         count <= static_cast<std::uint64_t>(file.Size()) - position;
}

// count bytes of file at position into bytes; fails with the cut reason when the file ends before them.
void ReadExactly(TImageMedium& file, std::uint64_t position, std::size_t count, const std::string& what,
                 std::uint8_t* bytes) {
  if (!Inside(file, position, count) ||
      file.ReadAt(static_cast<std::int64_t>(position), bytes, count) != count) {
    CutShort(file, what);
  }
}

// The same into bytes, resized to count once the file is known to hold them.
void ReadExactly(TImageMedium& file, std::uint64_t position, std::size_t count, const std::string& what,
                 std::vector<std::uint8_t>& bytes) {
  if (!Inside(file, position, count)) CutShort(file, what);
  bytes.resize(count);
  ReadExactly(file, position, count, what, bytes.data());
}

std::vector<std::uint8_t> ReadExactly(TImageMedium& file, std::uint64_t position, std::size_t count,
                                      const std::string& what) {
  std::vector<std::uint8_t> bytes;
  ReadExactly(file, position, count, what, bytes);
  return bytes;
}

struct TChdHeader {
  std::array<std::uint32_t, 4> Codecs{};
  std::uint64_t LogicalBytes = 0;
  std::uint64_t MapOffset = 0;
  std::uint64_t MetaOffset = 0;
  std::uint32_t HunkBytes = 0;
  std::uint32_t UnitBytes = 0;
  bool HasParent = false;
  bool Compressed() const { return Codecs[0] != 0; }
};

TChdHeader ReadHeader(TImageMedium& file) {
  std::array<std::uint8_t, 16> start{};
  const std::size_t got = file.ReadAt(0, start.data(), start.size());
  if (!LooksLikeChd(start.data(), got)) throw EImageUnreadable("it is not a CHD");
  if (got != start.size()) {
    throw EImageUnreadable("the CHD is cut short: its header lies past its end (" + std::to_string(got) +
                           " bytes)");
  }
  const std::uint64_t version = ChdBigEndian(start.data() + 12, 4);
  if (version != 5)
    throw EImageUnreadable("it is a CHD of version " + std::to_string(version) + "; only version 5 is read");
  const std::vector<std::uint8_t> bytes = ReadExactly(file, 0, kHeaderBytes, "its header");
  if (ChdBigEndian(bytes.data() + 8, 4) != kHeaderBytes) {
    throw EImageUnreadable("the CHD's header is damaged (its length is " +
                           std::to_string(ChdBigEndian(bytes.data() + 8, 4)) + " bytes, not 124)");
  }
  TChdHeader header;
  for (int i = 0; i < 4; ++i)
    header.Codecs[static_cast<std::size_t>(i)] =
        static_cast<std::uint32_t>(ChdBigEndian(bytes.data() + 16 + 4 * i, 4));
  header.LogicalBytes = ChdBigEndian(bytes.data() + 32, 8);
  header.MapOffset = ChdBigEndian(bytes.data() + 40, 8);
  header.MetaOffset = ChdBigEndian(bytes.data() + 48, 8);
  header.HunkBytes = static_cast<std::uint32_t>(ChdBigEndian(bytes.data() + 56, 4));
  header.UnitBytes = static_cast<std::uint32_t>(ChdBigEndian(bytes.data() + 60, 4));
  header.HasParent =
      std::any_of(bytes.begin() + 104, bytes.begin() + 124, [](std::uint8_t b) { return b != 0; });
  return header;
}

// One track of the list: its type and frames as the record gives them.
struct TChdTrack {
  std::string Type;
  std::int64_t Frames = 0;
  std::int64_t StoredPregap = 0;  // frames of pregap held before the track's first sector
};

std::optional<std::int64_t> ParseCount(std::string_view text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// "TRACK:1 TYPE:MODE1_RAW SUBTYPE:NONE FRAMES:1000 PREGAP:150 PGTYPE:VMODE1_RAW PGSUB:RW POSTGAP:0": the
// pregap is held in the track's frames when its type is marked with a V.
TChdTrack ParseTrackRecord(std::string_view text, int expectedNumber) {
  const std::string damaged =
      "the CHD's track list is damaged (track " + std::to_string(expectedNumber) + ")";
  if (const std::size_t end = text.find('\0'); end != std::string_view::npos) text = text.substr(0, end);
  std::map<std::string, std::string, std::less<>> fields;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t space = std::min(text.find(' ', at), text.size());
    const std::string_view word = text.substr(at, space - at);
    at = space + 1;
    if (word.empty()) continue;
    const std::size_t colon = word.find(':');
    if (colon == std::string_view::npos) throw EImageUnreadable(damaged);
    fields.emplace(std::string(word.substr(0, colon)), std::string(word.substr(colon + 1)));
  }
  const auto field = [&](const char* name) -> std::optional<std::string> {
    const auto found = fields.find(name);
    if (found == fields.end()) return std::nullopt;
    return found->second;
  };
  const std::optional<std::string> number = field("TRACK");
  const std::optional<std::string> type = field("TYPE");
  const std::optional<std::string> framesText = field("FRAMES");
  if (!number || !type || !framesText) throw EImageUnreadable(damaged);
  const std::optional<std::int64_t> trackNumber = ParseCount(*number);
  const std::optional<std::int64_t> frames = ParseCount(*framesText);
  if (!trackNumber || *trackNumber != expectedNumber || !frames) throw EImageUnreadable(damaged);
  TChdTrack track;
  track.Type = *type;
  track.Frames = *frames;
  if (const std::optional<std::string> pregapType = field("PGTYPE");
      pregapType && !pregapType->empty() && (*pregapType)[0] == 'V') {
    const std::optional<std::string> pregapText = field("PREGAP");
    const std::optional<std::int64_t> pregap = pregapText ? ParseCount(*pregapText) : std::nullopt;
    if (!pregap || *pregap > track.Frames) throw EImageUnreadable(damaged);
    track.StoredPregap = *pregap;
  }
  return track;
}

// The track list of the metadata, in track order. Refuses a CHD of something other than a CD.
std::vector<TChdTrack> ReadTrackList(TImageMedium& file, std::uint64_t offset) {
  std::vector<TChdTrack> tracks;
  std::set<std::uint32_t> otherTags;
  std::set<std::uint64_t> seen;
  while (offset != 0) {
    if (!seen.insert(offset).second || seen.size() > kMaxMetadataEntries) {
      throw EImageUnreadable("the CHD's metadata is damaged (its entries form a loop)");
    }
    const std::vector<std::uint8_t> entry = ReadExactly(file, offset, 16, "its metadata");
    const auto tag = static_cast<std::uint32_t>(ChdBigEndian(entry.data(), 4));
    const auto length = static_cast<std::uint32_t>(ChdBigEndian(entry.data() + 5, 3));
    const std::uint64_t next = ChdBigEndian(entry.data() + 8, 8);
    if (tag == ChdTag("CHT2") || tag == ChdTag("CHTR")) {
      if (length > kMaxTrackRecordBytes)
        throw EImageUnreadable("the CHD's track list is damaged (a record of " + std::to_string(length) +
                               " bytes)");
      const std::vector<std::uint8_t> text = ReadExactly(file, offset + 16, length, "its track list");
      tracks.push_back(
          ParseTrackRecord(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()),
                           static_cast<int>(tracks.size()) + 1));
    } else {
      otherTags.insert(tag);
    }
    offset = next;
  }
  if (!tracks.empty()) return tracks;
  if (otherTags.count(ChdTag("CHGD")) != 0)
    throw EImageUnreadable("it is a CHD of a GD-ROM, which is not read");
  if (otherTags.count(ChdTag("CHCD")) != 0) {
    throw EImageUnreadable("its track list is of the old binary kind (CHCD), which is not read");
  }
  if (otherTags.count(ChdTag("GDDD")) != 0 || otherTags.count(ChdTag("IDNT")) != 0) {
    throw EImageUnreadable("it is a CHD of a hard disk, not of a CD");
  }
  if (otherTags.count(ChdTag("AVAV")) != 0 || otherTags.count(ChdTag("AVLD")) != 0) {
    throw EImageUnreadable("it is a CHD of a LaserDisc, not of a CD");
  }
  if (otherTags.count(ChdTag("DVD ")) != 0) throw EImageUnreadable("it is a CHD of a DVD, which is not read");
  throw EImageUnreadable("it is a CHD with no CD track list");
}

// Where the 2048 data bytes of a track type's frames lie; none for audio and Mode 2 Form 2 tracks, which
// hold no volume.
std::optional<int> DataStartOf(const std::string& type) {
  if (type == "MODE1" || type == "MODE2_FORM1") return 0;
  if (type == "MODE1_RAW") return 16;
  if (type == "MODE2" || type == "MODE2_FORM_MIX") return 8;
  if (type == "MODE2_RAW") return 24;
  return std::nullopt;
}

// Reads up to count bytes of frames at position, hunk by hunk, through kept (a hunk, which begins at
// keptStart): kept is used while the bytes lie inside it, and is left holding the hunk read last.
std::size_t ReadThroughHunks(TChdFrames& frames, TChdFrames::THunk& kept, std::int64_t& keptStart,
                             std::int64_t position, void* buffer, std::size_t count) {
  if (position < 0 || position >= frames.Size()) return 0;
  count = static_cast<std::size_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(count), frames.Size() - position));
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const std::int64_t at = position + static_cast<std::int64_t>(done);
    if (!kept || at < keptStart || at >= keptStart + static_cast<std::int64_t>(kept->size())) {
      kept.reset();  // a hunk that fails leaves none kept
      kept = frames.HunkAt(at, keptStart);
    }
    const auto within = static_cast<std::size_t>(at - keptStart);
    const std::size_t part = std::min(count - done, kept->size() - within);
    std::memcpy(out + done, kept->data() + within, part);
    done += part;
  }
  return done;
}

// A medium read one read at a time, for readers on several threads.
class TLockedMedium final : public TImageMedium {
 public:
  explicit TLockedMedium(TImageMedium& medium) : Medium_(medium) {}
  std::int64_t Size() const override { return Medium_.Size(); }
  std::size_t ReadAt(std::int64_t position, void* buffer, std::size_t count) override {
    const std::lock_guard<std::mutex> hold(Mutex_);
    return Medium_.ReadAt(position, buffer, count);
  }

 private:
  TImageMedium& Medium_;
  std::mutex Mutex_;
};

// The disc's frames, a hunk decoded when first read and kept in a cache of bounded size. Readers on several
// threads decode different hunks at once, each with a decoder of its own; a hunk that one of them is
// decoding is waited for by the others, so that each hunk is decoded once while it stays in the cache.
class THunkCache final : public TChdFrames {
 public:
  // Opens the hunk map and checks each hunk with check.
  THunkCache(std::unique_ptr<TImageMedium> file, const TChdHeader& header, std::uint32_t hunkCount,
             const TChdMap::TCheck& check)
      : File_(std::move(file)),
        Locked_(*File_),
        Header_(header),
        Map_(Locked_,
             TChdMapLayout{header.Compressed(), header.MapOffset, hunkCount, header.HunkBytes,
                           header.UnitBytes, header.HasParent},
             check),
        Capacity_(std::max<std::size_t>(2, kChdCacheBytes / header.HunkBytes)) {
    for (std::size_t i = 0; i < 4; ++i) Codecs_[i] = ChdCodecOf(header.Codecs[i]);
    Slots_.reserve(Capacity_);
    Held_.reserve(Capacity_);
  }

  std::int64_t Size() const override { return static_cast<std::int64_t>(Header_.LogicalBytes); }

  std::size_t ReadAt(std::int64_t position, void* buffer, std::size_t count) override {
    THunk kept;
    std::int64_t keptStart = 0;
    return ReadThroughHunks(*this, kept, keptStart, position, buffer, count);
  }

  THunk HunkAt(std::int64_t position, std::int64_t& start) override {
    const auto hunk = static_cast<std::uint32_t>(static_cast<std::uint64_t>(position) / Header_.HunkBytes);
    start = static_cast<std::int64_t>(std::uint64_t{hunk} * Header_.HunkBytes);
    return Hunk(hunk);
  }

 private:
  using TBytes = std::shared_ptr<std::vector<std::uint8_t>>;
  static constexpr std::uint32_t kNoHunk = UINT32_MAX;

  struct TSlot {
    std::uint64_t LastUse = 0;
    bool Decoding = false;
    // A reader copies from the bytes it was given while the slot may be filled anew: a slot's bytes are
    // replaced, never written, while a reader still holds them.
    TBytes Bytes;
  };

  // A reader's decoder and the buffer of its coded bytes, kept for the next hunk it decodes.
  struct TDecoder {
    explicit TDecoder(std::uint32_t hunkBytes) : Codecs(hunkBytes) {}
    TChdHunkDecoder Codecs;
    std::vector<std::uint8_t> Coded;
  };

  TBytes Hunk(std::uint32_t hunk) {
    std::unique_lock<std::mutex> lock(Mutex_);
    // A copy is kept under the hunk it copies, so both share one decoded store.
    const TChdHunk entry = Map_.Resolved(hunk);
    std::size_t index = 0;
    for (;;) {
      ++Clock_;
      if (const auto found = std::find(Held_.begin(), Held_.end(), hunk); found != Held_.end()) {
        TSlot& slot = Slots_[static_cast<std::size_t>(found - Held_.begin())];
        if (!slot.Decoding) {
          slot.LastUse = Clock_;
          return slot.Bytes;
        }
        Decoded_.wait(lock);
        continue;
      }
      if (Slots_.size() < Capacity_) {
        index = Slots_.size();
        Slots_.emplace_back();
        Held_.push_back(kNoHunk);
        break;
      }
      // The slot used longest ago among those not being decoded; when every one is, the first to be done.
      std::optional<std::size_t> oldest;
      for (std::size_t i = 0; i < Slots_.size(); ++i) {
        if (!Slots_[i].Decoding && (!oldest || Slots_[i].LastUse < Slots_[*oldest].LastUse)) oldest = i;
      }
      if (oldest) {
        index = *oldest;
        break;
      }
      Decoded_.wait(lock);
    }
    TSlot& slot = Slots_[index];
    // The slot's store is filled again only when no reader holds it any more; the fence orders the last
    // reader's copy (its release of the store) before the writing.
    if (slot.Bytes && slot.Bytes.use_count() == 1) {
      std::atomic_thread_fence(std::memory_order_acquire);
    } else {
      slot.Bytes = std::make_shared<std::vector<std::uint8_t>>(Header_.HunkBytes);
    }
    const TBytes bytes = slot.Bytes;
    Held_[index] = hunk;
    slot.Decoding = true;
    std::unique_ptr<TDecoder> decoder;
    if (!Decoders_.empty()) {
      decoder = std::move(Decoders_.back());
      Decoders_.pop_back();
    }
    lock.unlock();

    // A slot whose decoding fails holds no hunk until it is filled again.
    const auto finish = [&](bool decoded) {
      lock.lock();
      Slots_[index].Decoding = false;
      Slots_[index].LastUse = decoded ? ++Clock_ : 0;
      if (!decoded) Held_[index] = kNoHunk;
      if (decoder) Decoders_.push_back(std::move(decoder));
      Decoded_.notify_all();
    };
    try {
      if (!decoder) decoder = std::make_unique<TDecoder>(Header_.HunkBytes);
      Decode(hunk, entry, bytes->data(), *decoder);
    } catch (...) {
      finish(false);
      throw;
    }
    finish(true);
    return bytes;
  }

  void Decode(std::uint32_t hunk, const TChdHunk& entry, std::uint8_t* out, TDecoder& decoder) {
    const auto name = [hunk] { return "hunk " + std::to_string(hunk) + " of the CHD"; };
    if (entry.Kind == TChdHunkKind::Zeros) {
      std::memset(out, 0, Header_.HunkBytes);
      return;
    }
    if (entry.Kind == TChdHunkKind::Uncompressed) {
      ReadExactly(Locked_, entry.Offset, Header_.HunkBytes, name(), out);
    } else {
      const auto index = static_cast<std::size_t>(entry.Kind);
      ReadExactly(Locked_, entry.Offset, entry.Length, name(), decoder.Coded);
      if (!decoder.Codecs.Decode(Codecs_[index], decoder.Coded.data(), decoder.Coded.size(), out)) {
        throw EImageUnreadable(name() + " is damaged (its " + ChdCodecName(Header_.Codecs[index]) +
                               " coding can't be decoded)");
      }
    }
    if (entry.HasCrc && ChdCrc16(out, Header_.HunkBytes) != entry.Crc) {
      throw EImageUnreadable(name() + " is damaged (its CRC does not match)");
    }
  }

  std::unique_ptr<TImageMedium> File_;
  TLockedMedium Locked_;  // File_, read by the map and by every reader's decoding
  TChdHeader Header_;
  std::array<TChdCodec, 4> Codecs_{};
  std::mutex Mutex_;  // guards the map and everything below
  TChdMap Map_;
  std::size_t Capacity_;
  std::vector<TSlot> Slots_;
  std::vector<std::uint32_t> Held_;  // by slot: the hunk it holds or is being decoded into, or kNoHunk
  std::condition_variable Decoded_;  // a slot's decoding is done
  std::vector<std::unique_ptr<TDecoder>> Decoders_;  // those no reader is using
  std::uint64_t Clock_ = 0;
};

// A hunk that can be read: its codec known, its bytes inside the file, no parent needed.
void CheckHunk(std::uint32_t i, const TChdHunk& hunk, const TChdHeader& header, std::int64_t fileSize) {
  const auto name = [i] { return "hunk " + std::to_string(i); };
  if (hunk.Kind == TChdHunkKind::Parent) {
    if (header.HasParent)
      throw EImageUnreadable("it needs its parent CHD (" + name() + " lies there), which is not read");
    throw EImageUnreadable("the CHD's hunk map is damaged (" + name() +
                           " lies in a parent, but the CHD has none)");
  }
  if (hunk.Kind == TChdHunkKind::Copy || hunk.Kind == TChdHunkKind::Zeros) return;
  if (static_cast<std::uint8_t>(hunk.Kind) < 4) {
    const std::uint32_t codec = header.Codecs[static_cast<std::size_t>(hunk.Kind)];
    if (codec == 0) {
      throw EImageUnreadable("the CHD's hunk map is damaged (" + name() + " names codec " +
                             std::to_string(static_cast<int>(hunk.Kind)) +
                             ", which the header does not list)");
    }
    if (ChdCodecOf(codec) == TChdCodec::Unknown) {
      throw EImageUnreadable("its codec " + ChdCodecName(codec) + " is not read");
    }
    if (hunk.Length > header.HunkBytes) {
      throw EImageUnreadable("the CHD's hunk map is damaged (" + name() + " is longer coded than decoded)");
    }
  }
  if (hunk.Offset > static_cast<std::uint64_t>(fileSize) ||
      hunk.Length > static_cast<std::uint64_t>(fileSize) - hunk.Offset) {
    throw EImageUnreadable("the CHD is cut short: " + name() + " lies past its end (" +
                           std::to_string(fileSize) + " bytes)");
  }
}

}  // namespace

TChdFramesReader::TChdFramesReader(std::shared_ptr<TChdFrames> frames) : Frames_(std::move(frames)) {}

std::int64_t TChdFramesReader::Size() const {
  return Frames_->Size();
}

std::size_t TChdFramesReader::ReadAt(std::int64_t position, void* buffer, std::size_t count) {
  return ReadThroughHunks(*Frames_, Hunk_, HunkStart_, position, buffer, count);
}

bool LooksLikeChd(const std::uint8_t* bytes, std::size_t count) {
  return count >= kMark.size() && std::equal(kMark.begin(), kMark.end(), bytes);
}

bool LooksLikeChd(TImageMedium& medium) {
  std::array<std::uint8_t, 8> start{};
  return LooksLikeChd(start.data(), medium.ReadAt(0, start.data(), start.size()));
}

TChdImage OpenChd(std::unique_ptr<TImageMedium> file) {
  const TChdHeader header = ReadHeader(*file);
  const std::vector<TChdTrack> tracks = ReadTrackList(*file, header.MetaOffset);
  if (header.UnitBytes != kChdFrameBytes) {
    throw EImageUnreadable("its units are of " + std::to_string(header.UnitBytes) +
                           " bytes, not of a CD frame's 2448");
  }
  if (header.HunkBytes == 0 || header.HunkBytes % kChdFrameBytes != 0 || header.HunkBytes > kMaxHunkBytes) {
    throw EImageUnreadable("its hunks of " + std::to_string(header.HunkBytes) +
                           " bytes are not read (only whole frames, up to 1 MiB)");
  }
  if (header.LogicalBytes > kMaxLogicalBytes) {
    throw EImageUnreadable("its size of " + std::to_string(header.LogicalBytes) +
                           " bytes is larger than a CD's");
  }
  const auto hunkCount =
      static_cast<std::uint32_t>((header.LogicalBytes + header.HunkBytes - 1) / header.HunkBytes);
  const std::int64_t fileSize = file->Size();
  auto frames = std::make_unique<THunkCache>(
      std::move(file), header, hunkCount,
      [&](std::uint32_t hunk, const TChdHunk& entry) { CheckHunk(hunk, entry, header, fileSize); });

  TChdImage image;
  const std::int64_t heldFrames = static_cast<std::int64_t>(header.LogicalBytes / kChdFrameBytes);
  std::int64_t frame = 0;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const TChdTrack& track = tracks[i];
    if (frame + track.Frames > heldFrames) {
      throw EImageUnreadable("the CHD's track list is damaged (track " + std::to_string(i + 1) +
                             " ends at frame " + std::to_string(frame + track.Frames) + ", past the " +
                             std::to_string(heldFrames) + " it holds)");
    }
    if (const std::optional<int> dataStart = DataStartOf(track.Type)) {
      TContainerTrack data;
      data.Place.Start = (frame + track.StoredPregap) * kChdFrameBytes;
      data.Place.Layout = TSectorLayout{kChdFrameBytes, *dataStart};
      data.Place.Sectors = track.Frames - track.StoredPregap;
      image.Tracks.push_back(data);
    } else if (track.Type != "AUDIO" && track.Type != "MODE2_FORM2") {
      throw EImageUnreadable("track " + std::to_string(i + 1) + " is of the unknown type " + track.Type);
    }
    frame += (track.Frames + kTrackPadding - 1) / kTrackPadding * kTrackPadding;
  }
  image.Frames = std::move(frames);
  return image;
}

}  // namespace quillmar
