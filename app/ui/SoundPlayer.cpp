/*
 * Plays one sound file through a QMediaPlayer wired to its own audio output. Each new sound and
 * each player error first runs Stop, which also clears the source, so Source returns an empty name
 * once playback has been stopped or has failed.
 */
#include "app/ui/SoundPlayer.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>

TSoundPlayer::TSoundPlayer(QObject* parent)
    : QObject(parent), FPlayer(new QMediaPlayer(this)), FAudioOutput(new QAudioOutput(this)) {
    FPlayer->setAudioOutput(FAudioOutput);
    // A file without a decoder must not leave the player waiting on it.
    connect(FPlayer, &QMediaPlayer::errorOccurred, this, [this] { Stop(); });
}

TSoundPlayer::~TSoundPlayer() {
    FPlayer->stop();
}

void TSoundPlayer::PlaySound(const QString& fileName, bool loopAudio) {
    Stop();
    if (fileName.isEmpty())
        return;
    // Infinite repeats until Stop or the next PlaySound; Once ends after one pass and leaves the
    // source set.
    FPlayer->setLoops(loopAudio ? QMediaPlayer::Infinite : QMediaPlayer::Once);
    FPlayer->setSource(QUrl::fromLocalFile(fileName));
    FPlayer->play();
}

void TSoundPlayer::Stop() {
    FPlayer->stop();
    FPlayer->setSource(QUrl());
}

bool TSoundPlayer::Playing() const {
    return FPlayer->playbackState() == QMediaPlayer::PlayingState;
}

QString TSoundPlayer::Source() const {
    return FPlayer->source().toLocalFile();
}

bool TSoundPlayer::Looping() const {
    return FPlayer->loops() == QMediaPlayer::Infinite;
}
