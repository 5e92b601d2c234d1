// Shared between the files of SERVER in online/; not for other callers.
#pragma once

namespace server_internal {

// Ends the feature acquisition's retries for good (the databases are going offline).
void StopFeatureAcquisition();

}  // namespace server_internal
