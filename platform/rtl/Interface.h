#pragma once
// The root of the system's reference-counted interfaces. An interface is an abstract class deriving from
// IInterface, held by std::shared_ptr; asking an object for another interface (the runtime's Supports)
// is std::dynamic_pointer_cast.
namespace mv {

class IInterface {
public:
    virtual ~IInterface() = default;
};

} // namespace mv
