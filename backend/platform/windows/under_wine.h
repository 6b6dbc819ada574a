// Whether the program runs under Wine, the Windows of the tests. Test hooks
// are honoured only there, so no setting of a user's machine can turn them on.
#pragma once

namespace pelmora::winhost {

bool running_under_wine();

}  // namespace pelmora::winhost
