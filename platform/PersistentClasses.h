#pragma once
// The process-wide list of registered persistent classes: classes that can be created by their name at
// run time (a form docked by class name, a component read back by name). A class is registered with its
// Qt meta-object and a creator that takes the new object's owner; names are the meta-object's class name
// without namespace, compared ignoring case. User-interface thread only.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <type_traits>

namespace mv {

using TPersistentClassCreator = std::function<QObject *(QObject *AOwner)>;

// Adds the class, or replaces the creator of a class of the same name.
void RegisterClass(const QMetaObject &AClass, TPersistentClassCreator ACreator);

// T is a QObject class with Q_OBJECT; a widget class is created with the owner as its parent when the
// owner is a widget, any other class with the owner as its QObject parent.
template <class T> void RegisterClass()
{
    static_assert(std::is_base_of_v<QObject, T>, "a persistent class is a QObject class");
    RegisterClass(T::staticMetaObject, [](QObject *AOwner) -> QObject * {
        if constexpr (std::is_base_of_v<QWidget, T>) {
            return new T(qobject_cast<QWidget *>(AOwner));
        } else {
            return new T(AOwner);
        }
    });
}

// Removes the class when registered.
void UnRegisterClass(const QMetaObject &AClass);

// The meta-object registered under the name, or null.
const QMetaObject *GetClass(const QString &AClassName);

// A new object of the class registered under the name, owned by AOwner; null when none is registered.
QObject *CreateRegisteredObject(const QString &AClassName, QObject *AOwner);

// The names of the registered classes in registration order.
QStringList RegisteredClassNames();

// A meta-object's class name without namespace qualifiers.
QString PersistentClassName(const QMetaObject &AClass);

} // namespace mv
