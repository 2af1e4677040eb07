#pragma once

// Programs the provider never filters, decided once per process: those of
// root and of the system's own accounts (uid below 1000: the package
// manager's download helpers, daemons) that run outside any desktop session.
// No agent serves them and no child owns them; a child's programs always run
// under the child's own uid, which no environment can change.
namespace netlayer {

bool ProcessLeftAlone();

} // namespace netlayer
