// The socket layer's server harness, built into this test program for the end-to-end test.
#include "SocketIO/ServerProcess.cpp"
