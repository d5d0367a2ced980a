// The socket layer's server harness, built into this test program too.
#include "SocketIO/ServerProcess.cpp"
