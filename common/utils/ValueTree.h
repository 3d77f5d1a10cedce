#pragma once
// Value trees: a typed node with named properties (each held in an hqz::Value) and ordered children.
// ValueTree is a cheap handle on a shared node (ValueTree::SharedObject); copies share the node.
// Listeners attach to handles; a node tells the listeners of every handle registered with it (a handle is
// registered while it has at least one listener). Only the handles on the changed node hear of a change:
// listeners of a parent's handle are not told about changes further down.
//
// Threads: a tree has no lock. It is built, changed and listened to on one thread at a time, and listeners
// run on the changing thread, inside the changing call. A listener may add or remove listeners (its own or
// others'), destroy handles or change the tree; listeners removed during a notification are not called
// afterwards. Handles never own their listeners: a listener must be removed (or its handle destroyed)
// before the listener dies.

#include "common/utils/Value.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace hqz {

class ValueTreeArchiveReader;

class ValueTree {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        // `tree` is a temporary handle on the changed node, not the listener's own handle.
        virtual void valueTreePropertyChanged(ValueTree& tree, const std::string& property);
        virtual void valueTreeChildAdded(ValueTree& parent, ValueTree& child);
        virtual void valueTreeChildRemoved(ValueTree& parent, ValueTree& child, int index);
        // Never sent by the tree; kept so that listeners may share one interface with other models.
        virtual void valueTreeChildOrderChanged(ValueTree& parent, int oldIndex, int newIndex);
        virtual void valueTreeParentChanged(ValueTree& child);
        // The handle this listener is attached to now refers to another node (copy assignment).
        virtual void valueTreeRedirected(ValueTree& tree);
    };

    // One node. Owned through std::shared_ptr; it owns its children and points back to its parent
    // without owning it. A node that dies clears its children's parent links.
    class SharedObject : public std::enable_shared_from_this<SharedObject> {
    public:
        explicit SharedObject(std::string type);
        // Deep copy: new property values holding copies of the payloads, deep-copied children, no parent,
        // no registered handles.
        SharedObject(const SharedObject& other);
        SharedObject& operator=(const SharedObject&) = delete;
        ~SharedObject();

        void sendPropertyChangeMessage(const std::string& property);
        void sendChildAddedMessage(ValueTree& child);
        void sendChildRemovedMessage(ValueTree& child, int index);

        std::string type;
        std::map<std::string, Value> properties;
        std::vector<std::shared_ptr<SharedObject>> children;
        std::set<ValueTree*> valueTreesWithListeners;
        SharedObject* parent = nullptr;

    private:
        template <typename Call>
        void callListeners(Call&& call);
    };

    // An invalid tree: queries give empty results and changes are ignored.
    ValueTree() = default;
    // A new node of that type; an empty type throws std::invalid_argument "Type cannot be empty".
    explicit ValueTree(const std::string& type);
    explicit ValueTree(std::shared_ptr<SharedObject> node);
    // Shares the other's node. The copy starts without listeners: listeners stay with the handle they
    // were added to.
    ValueTree(const ValueTree& other);
    // Takes the other's node and listeners (and its registration); the other is left invalid and without
    // listeners.
    ValueTree(ValueTree&& other) noexcept;
    // Redirect: this handle keeps its listeners, follows the other's node and, when it has listeners,
    // tells each of them with valueTreeRedirected. Nothing happens when both share one node.
    ValueTree& operator=(const ValueTree& other);
    // Takes the other's node; this handle's own listeners are dropped untold and it takes over the
    // other's listeners and registration. No notification.
    ValueTree& operator=(ValueTree&& other) noexcept;
    ~ValueTree();

    bool isValid() const { return object != nullptr; }
    // Whether both handles refer to the same node (two invalid trees are equal).
    bool operator==(const ValueTree& other) const { return object == other.object; }
    bool operator!=(const ValueTree& other) const { return object != other.object; }

    // The node's type; empty for an invalid tree.
    std::string getType() const;

    // A copy of the property's payload; empty when the tree is invalid or has no such property.
    ValueData getProperty(const std::string& name) const;
    bool hasProperty(const std::string& name) const;
    int getNumProperties() const;
    // Creates the property when absent; does nothing when the payload is unchanged; otherwise sets it
    // (notifying the property's value handles) and tells the node's listeners. An empty name throws
    // std::invalid_argument "Property name cannot be empty". Ignored on an invalid tree.
    void setProperty(const std::string& name, const ValueData& value);
    // A live value bound to the property (which need not exist yet): setting it sets the property, and
    // it hears every change of the property made through any handle on this node.
    Value getPropertyAsValue(const std::string& name) const;

    int getNumChildren() const;
    // An invalid tree when the index is out of range.
    ValueTree getChild(int index) const;
    // The first child whose type equals `type` byte for byte, else an invalid tree.
    ValueTree getChildWithType(const std::string& type) const;
    // The parent node, else an invalid tree.
    ValueTree getParent() const;
    // Inserts the child at index (appended when the index is negative or too large). A child that has a
    // parent is first removed from it (that parent's listeners hear valueTreeChildRemoved). Ignored when
    // either tree is invalid or the child is this node; adding an ancestor throws std::invalid_argument
    // "Cannot add a parent as a child".
    void addChild(const ValueTree& child, int index);
    // Removes the child at index, clears its parent link and tells the listeners; ignored when the index
    // is out of range.
    void removeChild(int index);

    // A deep copy in a new root node; an invalid tree gives an invalid tree.
    ValueTree createCopy() const;

    // Null is ignored; a listener added twice is kept once.
    void addListener(Listener* listener);
    void removeListener(Listener* listener);
    int getNumListeners() const { return static_cast<int>(listeners.size()); }

    const std::shared_ptr<SharedObject>& getSharedObject() const { return object; }

    // Conversions of the archived forms (defined with the archives): binary archive as base64 text, and
    // a tree read from a JSON archive. Reading throws on malformed input.
    static std::string toBase64Binary(const ValueTree& tree);
    static ValueTree fromBase64Binary(const std::string& text);
    static ValueTree fromJsonArchive(const std::string& text);

private:
    friend class ValueTreeArchiveReader;
    void registerWithNode();
    void unregisterFromNode();
    // Points this handle at another node (or none) keeping its listeners and registration consistent,
    // without telling them (archives load into fresh handles).
    void replaceNode(std::shared_ptr<SharedObject> node);

    std::shared_ptr<SharedObject> object;
    std::set<Listener*> listeners;
};

// A value source whose payload is one property of a tree. It listens to its own handle on the tree and
// forwards that property's changes to the value handles on it.
class ValueTreePropertyValueSource : public Value::ValueSource, public ValueTree::Listener {
public:
    ValueTreePropertyValueSource(const ValueTree& tree, std::string property);
    ~ValueTreePropertyValueSource() override;

    ValueData getValue() const override;
    void setValue(const ValueData& newValue) override;
    void valueTreePropertyChanged(ValueTree& changed, const std::string& name) override;

private:
    ValueTree tree;
    std::string property;
};

} // namespace hqz
