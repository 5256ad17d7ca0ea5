// The detection sound: one file at a time, optionally looping until stopped.
#pragma once

#include <QObject>
#include <QString>

class QAudioOutput;
class QMediaPlayer;

class TSoundPlayer : public QObject {
    Q_OBJECT
public:
    explicit TSoundPlayer(QObject* parent = nullptr);
    ~TSoundPlayer() override;

    // Stops what plays, then plays fileName from its start. A file that cannot be opened or decoded
    // plays nothing and reports nothing.
    void PlaySound(const QString& fileName, bool loopAudio);
    void Stop();

    bool Playing() const;
    QString Source() const;
    bool Looping() const;

private:
    QMediaPlayer* FPlayer = nullptr;      // owned through the Qt parent
    QAudioOutput* FAudioOutput = nullptr; // owned through the Qt parent
};
