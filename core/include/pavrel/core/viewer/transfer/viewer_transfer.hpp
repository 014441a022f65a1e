#pragma once
// A link's one file transfer under way, as its slot in the link's state
// holds it, with the steps that show its progress and notices on its
// portal; the texts that name it, and what a running transfer is given and
// ends with.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "pavrel/base/tagged_variant.hpp"
#include "pavrel/core/host/host_activity.hpp"
#include "pavrel/core/viewer/link/link_config.hpp"
#include "pavrel/core/viewer/link/portal_entry.hpp"
#include "pavrel/proto/clipboard_records.hpp"

namespace pavrel {

enum class TransferKind : std::uint8_t {
  Send,   // files dropped on a portal
  Paste,  // files pasted into a portal
  Copy,   // files copied on the host
  Bring,  // files dragged out of a portal
};

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

struct ViewerTransfer {
  // The portal that shows the transfer's notices.
  std::optional<std::uint64_t> target{};
  // The text naming the files.
  std::string what{};
  // Raising it stops the transfer at its next check.
  CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
  std::uint64_t id = 0;
  std::uint64_t percent = 0;
  bool progress_shown = false;
  TransferKind kind = TransferKind::Send;

  // The steps below run under the "link" lock, with the link's portals and
  // its current host name.

  // Only when this is the transfer with this id: stores the whole percent
  // (100 for a total of 0) and shows it when it changed.
  void set_progress(std::uint64_t transfer_id, std::uint64_t done, std::uint64_t total,
                    const std::map<std::uint64_t, PortalEntry>& portals, std::string_view host_name);
  // When the transfer shows progress: "{text}… {percent}%", sticky and
  // with the Stop control, to its portal.
  void show_progress(const std::map<std::uint64_t, PortalEntry>& portals, std::string_view host_name) const;
  // A text from the host while it makes the transfer wait: from now on the
  // transfer shows progress; dropped unless this is the transfer with this
  // id.
  void show_message(std::uint64_t transfer_id, const std::string& text,
                    const std::map<std::uint64_t, PortalEntry>& portals);
};

struct TransferResultKinds {
  // The paths kept when bringing; the names the host saved when sending.
  struct Done {
    std::vector<std::string> names;
    std::vector<std::filesystem::path> paths;
    bool operator==(const Done&) const = default;
  };
  // The cancel flag was raised, or the link is stopping.
  struct Stopped {
    bool operator==(const Stopped&) const = default;
  };
  struct Failed {
    std::string text;
    bool operator==(const Failed&) const = default;
  };
  using Variant = std::variant<Done, Stopped, Failed>;
};

class TransferResult : public TaggedVariant<TransferResultKinds> {
 public:
  using TaggedVariant::TaggedVariant;
};

// What a running transfer is given.
struct TransferProgress {
  CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
  // Bytes done, bytes in total.
  std::function<void(std::uint64_t, std::uint64_t)> progress;
  // A text from the host to show while it makes the transfer wait.
  std::function<void(const std::string&)> message;

  [[nodiscard]] bool cancelled() const { return cancel && cancel->load(); }
};

// "Wait until the files already on their way to {} have arrived."
std::string transfer_busy_text(std::string_view host_name);

// One file's name (its safe name, as it is saved) between curly quotes; any
// other count: "{} files".
std::string files_name_text(std::span<const OfferedFile> files);
// The same for names already known.
std::string files_name_text(std::span<const std::string> names);

// The sum of the offered sizes, a negative size counting 0, saturating.
std::uint64_t offered_total(std::span<const OfferedFile> files);

// The kind's text for a transfer in progress, with what and the host.
std::string transfer_progress_text(TransferKind kind, std::string_view what, std::string_view host_name);

// Reports a finished transfer to the link's logger, when it has one:
// the count of files (0 unless Done), the bytes moved, and "Stopped." or
// the failure's text as the error.
void report_transfer(const TransferLogger& logger, TransferDirection direction, const TransferResult& result,
                     std::uint64_t bytes);

}  // namespace pavrel
