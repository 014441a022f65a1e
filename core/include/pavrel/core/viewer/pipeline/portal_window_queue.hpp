#pragma once
// The queue from a portal's pipeline to its window. Of the host's notices
// that say how things stand now only the newest of each kind matters: once
// the queue holds its bound, they wait beside it instead, each replacing the
// one of its kind, and the window takes them after everything queued before
// them (see notice_queue.hpp). A host sending such notices faster than the
// window applies them makes it hold no more than the bound and one of each
// kind.

#include <cstddef>
#include <optional>
#include <utility>

#include "pavrel/base/notice_queue.hpp"
#include "pavrel/core/viewer/pipeline/portal_window_item.hpp"

namespace pavrel {

// The kind of an item that passes on a notice of which only the newest
// matters; none for the others.
std::optional<NoticeKey> newest_only_kind(const PortalWindowItem& item);

// The pipeline's end.
using PortalWindowSender = NoticeQueueSender<PortalWindowItem, newest_only_kind>;
// The window's end.
using PortalWindowReceiver = NoticeQueueReceiver<PortalWindowItem, newest_only_kind>;

// Notices past `bound` queued items wait beside the queue.
std::pair<PortalWindowSender, PortalWindowReceiver> make_portal_window_queue(std::size_t bound);

}  // namespace pavrel
