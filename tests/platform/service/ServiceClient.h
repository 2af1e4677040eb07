#pragma once

namespace service_test {

// Waits (bounded) until the service answers on its control socket.
bool WaitUntilAnswering();

// Sends a control code through the client, as StartServiceRequest does; 0
// when delivered, else the client's error.
int ControlService(unsigned code);

} // namespace service_test
