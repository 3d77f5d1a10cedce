/*
 * Implements ValueTree handles that share a node. A node holds a type, properties stored as Values
 * on their own SimpleValueSources, children held by shared pointers, and a raw pointer to its
 * parent. Each handle keeps its own listener set and puts its address in the node's
 * valueTreesWithListeners only while that set is not empty. Mutating calls hold the node through a
 * local shared pointer, change it and then send a message through callListeners. That function
 * walks snapshots of the registered handles and of their listeners. ValueTreePropertyValueSource
 * presents one property as a Value source by listening to a handle on its tree.
 */
#include "common/utils/ValueTree.h"

#include <algorithm>
#include <stdexcept>

namespace hqz {

// ---- Listener defaults ----

void ValueTree::Listener::valueTreePropertyChanged(ValueTree&, const std::string&) {}
// The defaults do nothing, so a listener overrides only the messages it needs.
void ValueTree::Listener::valueTreeChildAdded(ValueTree&, ValueTree&) {}
void ValueTree::Listener::valueTreeChildRemoved(ValueTree&, ValueTree&, int) {}
void ValueTree::Listener::valueTreeChildOrderChanged(ValueTree&, int, int) {}
void ValueTree::Listener::valueTreeParentChanged(ValueTree&) {}
void ValueTree::Listener::valueTreeRedirected(ValueTree&) {}

// ---- SharedObject ----

ValueTree::SharedObject::SharedObject(std::string t) : type(std::move(t)) {}

// Deep copy: each property gets a new SimpleValueSource holding the same payload, and arrays still
// share their elements. Children are copied recursively. Registered handles are not copied, so the
// copy starts with no listeners.
ValueTree::SharedObject::SharedObject(const SharedObject& other)
    : std::enable_shared_from_this<SharedObject>(), type(other.type)
{
    for (const auto& [name, value] : other.properties)
        // Built in place: a handle made and moved in would set up listener records twice.
        properties.emplace_hint(properties.end(), std::piecewise_construct, std::forward_as_tuple(name),
                                std::forward_as_tuple(std::make_shared<SimpleValueSource>(value.getValue())));
    children.reserve(other.children.size());
    for (const auto& child : other.children) {
        auto copy = std::make_shared<SharedObject>(*child);
        // A child's parent is a raw pointer; the child does not keep its parent alive.
        copy->parent = this;
        children.push_back(std::move(copy));
    }
}

// A child still held by some other handle outlives this node, so its parent pointer is cleared
// here.
ValueTree::SharedObject::~SharedObject()
{
    // Children held elsewhere must not keep pointing at this node.
    for (const auto& child : children)
        if (child->parent == this)
            child->parent = nullptr;
}

// Calls `call(listener, temporaryHandle)` for every listener of every registered handle. Handles and
// listeners are walked from snapshots and re-checked before each call, so listeners may remove listeners,
// destroy handles or re-point them during the walk.
template <typename Call>
void ValueTree::SharedObject::callListeners(Call&& call)
{
    // shared_from_this needs the node to be owned by a shared_ptr. The temporary has no listeners
    // and does not register itself.
    ValueTree temporary(shared_from_this()); // also keeps this node alive during the walk
    const std::vector<ValueTree*> handles(valueTreesWithListeners.begin(), valueTreesWithListeners.end());
    for (ValueTree* handle : handles) {
        // A handle that was destroyed or re-pointed by an earlier listener has been unregistered,
        // so it is never dereferenced here.
        if (valueTreesWithListeners.count(handle) == 0)
            continue;
        const std::vector<Listener*> snapshot(handle->listeners.begin(), handle->listeners.end());
        for (Listener* listener : snapshot) {
            // If a listener unregisters this handle partway through, its remaining listeners are
            // dropped.
            if (valueTreesWithListeners.count(handle) == 0)
                break;
            if (handle->listeners.count(listener) == 0)
                continue;
            call(*listener, temporary);
        }
    }
}

void ValueTree::SharedObject::sendPropertyChangeMessage(const std::string& property)
{
    callListeners([&](Listener& l, ValueTree& tree) { l.valueTreePropertyChanged(tree, property); });
}

void ValueTree::SharedObject::sendChildAddedMessage(ValueTree& child)
{
    callListeners([&](Listener& l, ValueTree& tree) { l.valueTreeChildAdded(tree, child); });
}

void ValueTree::SharedObject::sendChildRemovedMessage(ValueTree& child, int index)
{
    callListeners([&](Listener& l, ValueTree& tree) { l.valueTreeChildRemoved(tree, child, index); });
}

// ---- ValueTree ----

ValueTree::ValueTree(const std::string& type)
{
    // A default-constructed tree has a null node, and every method here treats a null node as an
    // invalid tree.
    if (type.empty())
        throw std::invalid_argument("Type cannot be empty");
    object = std::make_shared<SharedObject>(type);
}

ValueTree::ValueTree(std::shared_ptr<SharedObject> node) : object(std::move(node)) {}

ValueTree::ValueTree(const ValueTree& other) : object(other.object) {}

ValueTree::ValueTree(ValueTree&& other) noexcept
    : object(std::move(other.object)), listeners(std::move(other.listeners))
{
    // The node's registry is moved from the old handle's address to this one, so messages reach
    // the listeners at their new place.
    other.listeners.clear();
    if (object && !listeners.empty()) {
        object->valueTreesWithListeners.erase(&other);
        object->valueTreesWithListeners.insert(this);
    }
}

ValueTree::~ValueTree()
{
    unregisterFromNode();
}

void ValueTree::registerWithNode()
{
    if (object && !listeners.empty())
        object->valueTreesWithListeners.insert(this);
}

void ValueTree::unregisterFromNode()
{
    if (object && !listeners.empty())
        object->valueTreesWithListeners.erase(this);
}

void ValueTree::replaceNode(std::shared_ptr<SharedObject> node)
{
    unregisterFromNode();
    object = std::move(node);
    registerWithNode();
}

ValueTree& ValueTree::operator=(const ValueTree& other)
{
    // Re-pointing to the same node sends no valueTreeRedirected.
    if (object == other.object)
        return *this;
    if (listeners.empty()) {
        object = other.object;
        return *this;
    }
    unregisterFromNode();
    object = other.object;
    registerWithNode();
    // Listeners hear of the redirect after registration is done; each one is re-checked because an
    // earlier listener may remove it.
    const std::vector<Listener*> snapshot(listeners.begin(), listeners.end());
    for (Listener* listener : snapshot)
        if (listeners.count(listener) != 0)
            listener->valueTreeRedirected(*this);
    return *this;
}

ValueTree& ValueTree::operator=(ValueTree&& other) noexcept
{
    if (this == &other)
        return *this;
    // A move drops this handle's own listeners, takes over the other's listeners and sends no
    // redirect message.
    unregisterFromNode();
    // Checked before the move, since the other loses its node and its listeners next.
    const bool otherRegistered = other.object && !other.listeners.empty();
    object = std::move(other.object);
    listeners.clear();
    listeners.swap(other.listeners);
    if (otherRegistered)
        object->valueTreesWithListeners.erase(&other);
    registerWithNode();
    return *this;
}

std::string ValueTree::getType() const
{
    return object ? object->type : std::string();
}

ValueData ValueTree::getProperty(const std::string& name) const
{
    if (!object)
        return {};
    auto it = object->properties.find(name);
    return it == object->properties.end() ? ValueData() : it->second.getValue();
}

bool ValueTree::hasProperty(const std::string& name) const
{
    return object && object->properties.count(name) != 0;
}

int ValueTree::getNumProperties() const
{
    return object ? static_cast<int>(object->properties.size()) : 0;
}

void ValueTree::setProperty(const std::string& name, const ValueData& value)
{
    if (!object)
        return;
    if (name.empty())
        throw std::invalid_argument("Property name cannot be empty");
    // Holds the node in case a listener drops the last other handle on it.
    const std::shared_ptr<SharedObject> node = object;
    // try_emplace creates a missing property with an empty payload. Setting an empty payload on a
    // missing property therefore leaves the property present and sends no message.
    auto [it, created] = node->properties.try_emplace(name);
    if (it->second.getValue() == value)
        return;
    it->second.setValue(value);
    // The message is sent after the payload is stored, so listeners read the new value.
    node->sendPropertyChangeMessage(name);
}

Value ValueTree::getPropertyAsValue(const std::string& name) const
{
    // Each call makes a new source that listens to a copy of this handle; the returned Value keeps
    // that source alive.
    return Value(std::make_shared<ValueTreePropertyValueSource>(*this, name));
}

int ValueTree::getNumChildren() const
{
    return object ? static_cast<int>(object->children.size()) : 0;
}

ValueTree ValueTree::getChild(int index) const
{
    if (!object || index < 0 || index >= static_cast<int>(object->children.size()))
        return {};
    // The returned handle shares the child node and starts without listeners.
    return ValueTree(object->children[static_cast<std::size_t>(index)]);
}

ValueTree ValueTree::getChildWithType(const std::string& type) const
{
    if (!object)
        return {};
    for (const auto& child : object->children)
        if (child->type == type)
            return ValueTree(child);
    return {};
}

ValueTree ValueTree::getParent() const
{
    if (!object || !object->parent)
        return {};
    // The parent is always held by a shared_ptr through its own parent or its handles, so
    // shared_from_this succeeds.
    return ValueTree(object->parent->shared_from_this());
}

void ValueTree::addChild(const ValueTree& child, int index)
{
    if (!object || !child.object || child.object == object)
        return;
    // Walks up the ancestors to reject cycles: adding a root under its own grandchild throws.
    for (const SharedObject* ancestor = object->parent; ancestor; ancestor = ancestor->parent)
        if (ancestor == child.object.get())
            throw std::invalid_argument("Cannot add a parent as a child");

    const std::shared_ptr<SharedObject> node = object;
    const std::shared_ptr<SharedObject> childNode = child.object;
    // A child that already has a parent is detached first, with a removed message, even when that
    // parent is this node. For children A,B,C, addChild(A, 2) removes A and then inserts it into
    // B,C at 2, giving B,C,A.
    if (SharedObject* oldParent = childNode->parent) {
        auto& siblings = oldParent->children;
        auto it = std::find(siblings.begin(), siblings.end(), childNode);
        const int oldIndex = static_cast<int>(it - siblings.begin());
        // Keeps the old parent alive while its listeners run.
        const std::shared_ptr<SharedObject> keepOldParent = oldParent->shared_from_this();
        if (it != siblings.end())
            siblings.erase(it);
        childNode->parent = nullptr;
        ValueTree removed(childNode);
        oldParent->sendChildRemovedMessage(removed, oldIndex);
    }

    const int count = static_cast<int>(node->children.size());
    // Any negative or too large index appends the child.
    if (index < 0 || index > count)
        index = count;
    node->children.insert(node->children.begin() + index, childNode);
    childNode->parent = node.get();
    ValueTree added(childNode);
    node->sendChildAddedMessage(added);
}

void ValueTree::removeChild(int index)
{
    if (!object || index < 0 || index >= static_cast<int>(object->children.size()))
        return;
    const std::shared_ptr<SharedObject> node = object;
    // Held locally so the child survives the erase and the message.
    const std::shared_ptr<SharedObject> childNode = node->children[static_cast<std::size_t>(index)];
    node->children.erase(node->children.begin() + index);
    childNode->parent = nullptr;
    ValueTree removed(childNode);
    node->sendChildRemovedMessage(removed, index);
}

ValueTree ValueTree::createCopy() const
{
    if (!object)
        return {};
    return ValueTree(std::make_shared<SharedObject>(*object));
}

void ValueTree::addListener(Listener* listener)
{
    if (!listener)
        return;
    // The first listener registers this handle's address with the node.
    if (listeners.empty() && object)
        object->valueTreesWithListeners.insert(this);
    listeners.insert(listener);
}

void ValueTree::removeListener(Listener* listener)
{
    // Only an actual removal of the last listener unregisters the handle.
    if (listeners.erase(listener) != 0 && listeners.empty() && object)
        object->valueTreesWithListeners.erase(this);
}

// ---- ValueTreePropertyValueSource ----

ValueTreePropertyValueSource::ValueTreePropertyValueSource(const ValueTree& t, std::string name)
    : tree(t), property(std::move(name))
{
    // `tree` is this source's own copy of the handle, so its listener lives and dies with the
    // source.
    tree.addListener(this);
}

ValueTreePropertyValueSource::~ValueTreePropertyValueSource()
{
    tree.removeListener(this);
}

ValueData ValueTreePropertyValueSource::getValue() const
{
    return tree.getProperty(property);
}

void ValueTreePropertyValueSource::setValue(const ValueData& newValue)
{
    tree.setProperty(property, newValue);
}

void ValueTreePropertyValueSource::valueTreePropertyChanged(ValueTree& changed, const std::string& name)
{
    // Only changes to this property on this tree are forwarded. sendChangeMessage requires the
    // source to be owned by a shared_ptr, and getPropertyAsValue creates it that way.
    if (changed == tree && name == property)
        sendChangeMessage();
}

} // namespace hqz
