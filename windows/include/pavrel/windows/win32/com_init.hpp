#pragma once
// Joining COM's multithreaded apartment: once per thread, never left; and
// keeping the apartment alive for the whole process. Windows only.

namespace pavrel::win {

// The first call on a thread joins the multithreaded apartment; later calls
// do nothing. The result is not checked.
void init_com();

// The first call in the process holds the apartment open for its life;
// later calls do nothing; a failure is ignored.
void keep_mta_alive();

}  // namespace pavrel::win
