#pragma once

#include <QIcon>

// The pictures of the topic tree and of the editorial statuses.
namespace helpdesk {

inline constexpr int kTreeImageCount = 24;
// Six statuses, then the same six with the comment mark.
inline constexpr int kStatusImageCount = 12;

// imlTree: 1 a page, 2 a closed book, 3 an open book, the others free to choose.
QIcon TreeImage(int Index);
// imlStatuses.
QIcon StatusImage(int Index);

} // namespace helpdesk
