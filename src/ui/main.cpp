// zumi: drive a LEGO Mindstorms RCX brick from gamepads and the keyboard.
#include "ui/Tolvix.h"

int main(int argc, char** argv)
{
    return RunZumi(argc, argv);
}
