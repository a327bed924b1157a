#pragma once
// A client of an X server that injects input as the server's XTEST devices
// (or as a chosen slave device) and sets XInput2 device properties, through
// xcb; and a bounded round trip on any xcb connection.

#include <cstdint>
#include <string>

struct xcb_connection_t;

namespace tessera::test_support {

// A request on `connection` and its reply: once it returns true, every event
// the server sent that connection before its answer is queued there. A
// server that gives no answer within ten seconds fails the test.
bool round_trip(xcb_connection_t* connection);

class XTestClient {
public:
    // Records a test failure when it cannot connect.
    explicit XTestClient(const std::string& display);
    ~XTestClient();
    XTestClient(const XTestClient&) = delete;
    XTestClient& operator=(const XTestClient&) = delete;

    // Each returns once the server has handled the request; a server that
    // gives no answer within ten seconds fails the test.
    void key(std::uint8_t keycode, bool press);
    void button(std::uint8_t button, bool press);
    // Relative motion of the XTEST pointer.
    void move_by(std::int16_t dx, std::int16_t dy);
    // A button press of one chosen slave device, through its XInput 1 event.
    void device_button_press(std::uint8_t device, std::uint8_t button);
    // The XInput2 device id of the device with this name; -1 when none.
    int device_id(const std::string& name);
    // Sets a STRING property, format 8, on an XInput2 device.
    void set_device_property(int device, const std::string& property, const std::string& value);

private:
    void sync();

    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
};

}  // namespace tessera::test_support
